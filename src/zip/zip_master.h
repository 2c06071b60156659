// TZipMaster: the zip component of the data module. It lists a ZIP archive's
// central directory itself when ZipFilename is set, and hands extraction to the
// unzip library, which it loads at run time. Its failures are shown through
// the user interface unless it runs unattended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "ui/ui.h"
#include "zip/unz_library.h"

namespace pamiro::zip {

enum ExtrOption : uint32_t {
  kExtrOverWrite = 1,
  kExtrDirNames = 2,
  kExtrFreshen = 4,
  kExtrUpdate = 8,
  kExtrTest = 16,
};

struct ZipMasterSettings {
  int add_comp_level = 9;
  uint32_t add_options = 0;                // archive creation is not offered
  uint32_t extr_options = kExtrOverWrite;  // ExtrOption bits
  bool unattended = false;                 // true: show no message at all
  bool verbose = false;       // true: also show the library's notices
  bool trace = false;         // true: also report a successful load
  std::string dll_directory;  // looked in first when set
#ifdef _WIN32
  std::string unz_dll_name = "unzdll.dll";
#else
  std::string unz_dll_name = "libunzdll.so";
#endif
};

// A requested file that an extraction left as it was, by its name in
// ExtrBaseDir, with the library's message code (or kNoUsableLibrary) and its
// short English detail.
struct FileFailure {
  std::string name;
  int32_t code = 0;
  std::string detail;
};

class TZipMaster {
 public:
  explicit TZipMaster(
      Ui& ui, platform::FileSystem& fs = platform::FileSystem::Default());
  ~TZipMaster();
  TZipMaster(const TZipMaster&) = delete;
  TZipMaster& operator=(const TZipMaster&) = delete;

  ZipMasterSettings& settings() { return settings_; }

  // Sets the archive and lists its central directory at once. When the archive
  // cannot be read the failure is shown, the entry list is empty and
  // ZipFilename() is empty again. Extra bytes around the archive are shown as a
  // warning and the listing goes on.
  void SetZipFilename(const std::string& path);
  const std::string& ZipFilename() const { return zip_filename_; }

  // The entries in directory order. A stored name keeps its bytes, except
  // that each '/' is turned into '\'.
  int Count() const { return int(entries_.size()); }
  const std::string& EntryName(int i) const { return entries_.at(size_t(i)); }
  // The listed archive's comment, its raw bytes; empty when it has none or
  // could not be listed.
  const std::string& ZipComment() const { return comment_; }

  // The bare names to extract; emptied after every request that reached the
  // unzip library.
  std::vector<std::string>& FSpecArgs() { return fspec_args_; }

  // The destination directory; a trailing '/' is allowed.
  void SetExtrBaseDir(const std::string& dir) { extr_base_dir_ = dir; }
  const std::string& ExtrBaseDir() const { return extr_base_dir_; }

  // Extracts the entries FSpecArgs names from ZipFilename into ExtrBaseDir,
  // each under its requested name; a file of that name in any letter case is
  // replaced in place, and only once its entry was read whole and its CRC
  // matched, and while no other program holds it (see HeldFiles). Loads the
  // unzip library for this request when none is loaded. A request made while
  // another one runs is ignored. An empty FSpecArgs extracts nothing.
  void Extract();
  // Files the last Extract() wrote whole.
  int SuccessCount() const { return success_count_; }
  // Files the last Extract() left as they were because another program held
  // them, by their names in ExtrBaseDir, in the order they were requested.
  // The component shows no message for them; its caller tells the user.
  const std::vector<std::string>& HeldFiles() const { return held_files_; }
  // Every requested file the last Extract() did not write whole, held ones
  // included, in the order requested: when the archive or the library failed
  // as a whole, each with that reason. A name the archive turned out not to
  // hold is not among them.
  const std::vector<FileFailure>& FailedFiles() const { return failed_files_; }

  // Loads the unzip library to keep it until the component is destroyed.
  // Failures are shown; nothing is returned, the program goes on in any case.
  void LoadUnzDll();
  bool IsUnzDllLoaded() const { return library_ != nullptr; }

  // Called at each of the library's progress reports, for example to let the
  // window repaint.
  void SetOnProgress(std::function<void(const std::string& name, uint64_t done,
                                        uint64_t total)>
                         f) {
    on_progress_ = std::move(f);
  }

 private:
  struct Request;
  std::unique_ptr<UnzLibrary> LoadAndReport();
  void Show(const std::string& text);
  void RunRequest(const UnzLibrary& lib);
  void FailEveryRequest(int32_t code, const std::string& detail);
  void NoteFailures(const Request& report,
                    const std::vector<std::string>& names,
                    const std::vector<std::string>& dest_names);

  Ui& ui_;
  platform::FileSystem& fs_;
  ZipMasterSettings settings_;
  std::string zip_filename_;
  std::vector<std::string> entries_;
  std::string comment_;
  std::vector<std::string> fspec_args_;
  std::string extr_base_dir_;
  std::unique_ptr<UnzLibrary> library_;
  std::function<void(const std::string&, uint64_t, uint64_t)> on_progress_;
  int success_count_ = 0;
  std::vector<std::string> held_files_;
  std::vector<FileFailure> failed_files_;
  bool busy_ = false;
};

}  // namespace pamiro::zip
