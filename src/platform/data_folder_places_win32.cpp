// The data folder's places on Windows: the temporary folder in its long form,
// and the VirtualStore copy of the ledger that UAC's file virtualisation
// writes for a 32-bit program without a manifest under a protected folder.
#include "platform/data_folder_places.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/win32.h"

namespace pamiro::platform {
namespace {

// The long form of an existing path; the path itself when the system cannot
// tell.
std::string LongForm(const std::string& path) {
  const std::wstring wide = Widen(path);
  DWORD n = GetLongPathNameW(wide.c_str(), nullptr, 0);
  if (n == 0) return path;
  std::wstring buf(n, L'\0');
  n = GetLongPathNameW(wide.c_str(), buf.data(), n);
  if (n == 0 || n >= buf.size()) return path;
  buf.resize(n);
  return Narrow(buf);
}

std::string EnvironmentValue(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return "";
  std::wstring buf(n, L'\0');
  n = GetEnvironmentVariableW(name, buf.data(), n);
  if (n == 0 || n >= buf.size()) return "";
  buf.resize(n);
  return Narrow(buf);
}

// Whether Windows redirects this process's writes under protected folders
// (UAC file virtualisation): only for a 32-bit process without a manifest
// that asks for an execution level, and never when it runs elevated. Such a
// process sees the VirtualStore copy itself. A token that cannot tell counts
// as not redirected, so a copy is named rather than passed over.
bool ProcessIsRedirected() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD enabled = 0;
  DWORD got = 0;
  const bool ok = GetTokenInformation(token, TokenVirtualizationEnabled,
                                      &enabled, sizeof enabled, &got) != 0;
  CloseHandle(token);
  return ok && enabled != 0;
}

}  // namespace

bool InTemporaryDirectory(const std::string& dir) {
  return IsInsideDirectory(LongForm(dir), LongForm(TemporaryDirectory()));
}

std::string VirtualStoreLedger(const std::string& data_dir) {
  if (ProcessIsRedirected()) return "";
  const std::string store =
      VirtualStoreFolder(EnvironmentValue(L"LOCALAPPDATA"), LongForm(data_dir));
  if (store.empty()) return "";
  const std::string ledger = JoinPath(store, "main.dbf");
  FileSystem& fs = FileSystem::Default();
  return fs.FileExists(ledger) ? fs.Resolve(ledger) : "";
}

}  // namespace pamiro::platform
