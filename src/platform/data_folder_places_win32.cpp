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

bool ProcessIsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD got = 0;
  const bool ok = GetTokenInformation(token, TokenElevation, &elevation,
                                      sizeof elevation, &got) != 0;
  CloseHandle(token);
  return ok && elevation.TokenIsElevated != 0;
}

// Windows virtualises only a 32-bit process that is not elevated; this one
// then sees the redirected copy itself.
bool ProcessIsRedirected() {
  return sizeof(void*) == 4 && !ProcessIsElevated();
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
