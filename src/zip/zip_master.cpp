// TZipMaster: listing, library loading and the extraction request. The
// component decides the destination of every file: it resolves each requested
// bare name inside ExtrBaseDir without regard to letter case (so an existing
// MAIN.DBF is replaced, not joined by a second main.dbf) and passes that name
// to the library, which never takes a path from the archive.
#include "zip/zip_master.h"

#include <algorithm>
#include <optional>

#include "platform/path.h"
#include "zip/central_directory.h"
#include "zip/unzdll/entry_selection.h"
#include "zip/zip_texts.h"

namespace pamiro::zip {

// What the library reported during one request.
struct TZipMaster::Request {
  TZipMaster* self;
  std::vector<std::string> failures;
  std::vector<std::string> notices;
  std::vector<std::string> held;                // requested names
  std::vector<FileFailure> file_failures = {};  // by requested name
  std::vector<std::string> extracted = {};      // requested names
  std::optional<FileFailure> whole = {};        // the archive as a whole

  static int32_t OnProgress(void* ctx, const char* name, uint64_t done,
                            uint64_t total) {
    auto* r = static_cast<Request*>(ctx);
    if (r->self->on_progress_) r->self->on_progress_(name, done, total);
    return 0;
  }
  static void OnMessage(void* ctx, int32_t code, const char* name,
                        const char* detail) {
    auto* r = static_cast<Request*>(ctx);
    if (code == UNZ_MSG_EXTRACTED) r->extracted.push_back(name);
    if (code >= UNZ_ERR_FIRST) {
      if (*name) r->file_failures.push_back({name, code, detail});
      if (!*name && !r->whole) r->whole = FileFailure{"", code, detail};
    }
    if (code == UNZ_ERR_IN_USE) {
      r->held.push_back(name);
    } else if (code >= UNZ_ERR_FIRST) {
      r->failures.push_back(ExtractFailureLine(name, code, detail));
    } else {
      r->notices.push_back(NoticeText(name, code));
    }
  }
};

TZipMaster::TZipMaster(Ui& ui, platform::FileSystem& fs) : ui_(ui), fs_(fs) {}

TZipMaster::~TZipMaster() = default;

// In unattended mode the text is dropped, so callers must leave their result in the object's state
// as well.
void TZipMaster::Show(const std::string& text) {
  if (!settings_.unattended) ui_.ShowMessage(text);
}

void TZipMaster::SetZipFilename(const std::string& path) {
  entries_.clear();
  comment_.clear();
  zip_filename_ = path;
  if (path.empty()) return;
  Result<CentralDirectory> cd = [&] {
    WaitCursor wait(ui_);
    return ReadCentralDirectory(path);
  }();
  if (!cd.ok()) {
    zip_filename_.clear();
    if (cd.status().code() == Status::Code::kNotSupported) {
      Show(SplitArchiveText(path));
    } else {
      Show(ArchiveUnreadableText(path, cd.status().message()));
    }
    return;
  }
  if (cd->extra_bytes_before || cd->extra_bytes_after) {
    Show(ExtraBytesText(path, cd->extra_bytes_before, cd->extra_bytes_after));
  }
  comment_ = std::move(cd->comment);
  entries_.reserve(cd->entries.size());
  for (const CentralEntry& e : cd->entries) {
    std::string name = e.name;
    std::replace(name.begin(), name.end(), '/', '\\');
    entries_.push_back(std::move(name));
  }
}

// Returns null only when the library does not load. One with a missing entry point or another
// major version is reported but still returned, so callers must test usable() before using it.
std::unique_ptr<UnzLibrary> TZipMaster::LoadAndReport() {
  const std::string& name = settings_.unz_dll_name;
  std::string target = name;
  if (!settings_.dll_directory.empty()) {
    const std::string beside =
        platform::JoinPath(settings_.dll_directory, name);
    // A copy in the configured directory is preferred. If none exists there, the plain name goes
    // to the system's library search.
    if (fs_.FileExists(beside)) target = fs_.Resolve(beside);
  }
  Result<std::unique_ptr<UnzLibrary>> lib = UnzLibrary::Load(target);
  if (!lib.ok()) {
    Show(LibraryLoadFailedText(name, lib.status().message()));
    return nullptr;
  }
  if (!(*lib)->exec()) Show(EntryPointMissingText("UnzDllExec"));
  if (!(*lib)->version_fn()) Show(EntryPointMissingText("GetUnzDllVersion"));
  // The version message needs both entry points; without this condition a missing one would be
  // reported a second time as a version mismatch.
  if ((*lib)->exec() && (*lib)->version_fn() && !(*lib)->usable()) {
    Show(LibraryVersionText((*lib)->version()));
  }
  if ((*lib)->usable() && settings_.trace)
    Show(LibraryLoadedText(name, (*lib)->version()));
  return std::move(*lib);
}

void TZipMaster::LoadUnzDll() {
  // A library already held is kept even if it is not usable; after a failed load library_ is null,
  // so the next call tries again.
  if (library_) return;
  library_ = LoadAndReport();
}

void TZipMaster::Extract() {
  if (busy_) return;
  busy_ = true;
  success_count_ = 0;
  held_files_.clear();
  failed_files_.clear();
  struct Release {
    bool* flag;
    ~Release() { *flag = false; }
  } release{&busy_};

  if (zip_filename_.empty()) {
    Show(NoArchiveNameText());
    FailEveryRequest(UNZ_ERR_OPEN_ARCHIVE, "no archive name");
    return;
  }
  if (settings_.extr_options & (kExtrDirNames | kExtrFreshen | kExtrUpdate)) {
    Show(UnsupportedOptionsText());
    FailEveryRequest(UNZ_ERR_BAD_REQUEST, "unsupported options");
    return;
  }
  if (fspec_args_.empty()) return;
  // A library loaded here serves this one request and is released afterwards.
  std::unique_ptr<UnzLibrary> for_this_request;
  const UnzLibrary* lib = library_.get();
  if (!lib) {
    for_this_request = LoadAndReport();
    if (!for_this_request) {
      FailEveryRequest(kNoUsableLibrary, "");
      return;
    }
    lib = for_this_request.get();
  }
  if (!lib->usable()) {
    Show(LibraryUnusableText());
    FailEveryRequest(kNoUsableLibrary, "");
    return;
  }
  RunRequest(*lib);
}

void TZipMaster::FailEveryRequest(int32_t code, const std::string& detail) {
  for (const std::string& spec : fspec_args_)
    failed_files_.push_back({spec, code, detail});
}

// The held files, and each requested name the library did not write whole:
// its own failure, or the archive's when it failed as a whole.
void TZipMaster::NoteFailures(const Request& report,
                              const std::vector<std::string>& names,
                              const std::vector<std::string>& dest_names) {
  for (const std::string& held : report.held) {
    auto it = std::find(names.begin(), names.end(), held);
    held_files_.push_back(
        it == names.end() ? held : dest_names[size_t(it - names.begin())]);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    auto own =
        std::find_if(report.file_failures.begin(), report.file_failures.end(),
                     [&](const FileFailure& f) { return f.name == names[i]; });
    if (own != report.file_failures.end()) {
      failed_files_.push_back({dest_names[i], own->code, own->detail});
    } else if (report.whole &&
               std::find(report.extracted.begin(), report.extracted.end(),
                         names[i]) == report.extracted.end()) {
      failed_files_.push_back(
          {dest_names[i], report.whole->code, report.whole->detail});
    }
  }
}

void TZipMaster::RunRequest(const UnzLibrary& lib) {
  std::string dir = extr_base_dir_;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) dir.push_back('.');
  std::string prefix = dir;
  if (prefix != "/") prefix.push_back('/');

  Request report{this, {}, {}, {}};
  std::vector<std::string> dest_names;
  std::vector<std::string> names;
  for (const std::string& spec : fspec_args_) {
    if (!IsBareFileName(spec)) {
      report.failures.push_back(
          ExtractFailureLine(spec, UNZ_ERR_BAD_REQUEST, "not a bare name"));
      failed_files_.push_back({spec, UNZ_ERR_BAD_REQUEST, "not a bare name"});
      continue;
    }
    // An existing file of this name in any letter case keeps its spelling.
    std::string resolved = fs_.Resolve(prefix + spec);
    std::string dest(BareName(resolved));
    names.push_back(spec);
    dest_names.push_back(IsBareFileName(dest) ? dest : spec);
  }
  std::vector<UnzItem> items;
  for (size_t i = 0; i < names.size(); ++i)
    items.push_back({names[i].c_str(), dest_names[i].c_str()});

  UnzRequest request{};
  request.struct_size = sizeof(UnzRequest);
  request.version = UNZ_DLL_VERSION;
  request.archive_path = zip_filename_.c_str();
  request.dest_dir = dir.c_str();
  request.items = items.data();
  request.item_count = uint32_t(items.size());
  request.options =
      ((settings_.extr_options & kExtrOverWrite) ? UNZ_OPT_OVERWRITE : 0) |
      ((settings_.extr_options & kExtrTest) ? UNZ_OPT_TEST : 0);
  request.context = &report;
  request.on_progress = &Request::OnProgress;
  request.on_message = &Request::OnMessage;
  int32_t count = items.empty() ? 0 : lib.exec()(&request);
  success_count_ = std::max(count, 0);
  fspec_args_.clear();
  NoteFailures(report, names, dest_names);

  if (settings_.verbose) {
    for (const std::string& n : report.notices) Show(n);
  }
  if (count < 0 && report.failures.empty()) {
    report.failures.push_back(ExtractFailureLine("", UNZ_ERR_BAD_REQUEST, ""));
  }
  if (!report.failures.empty()) {
    std::string text = ExtractFailedHeading();
    for (const std::string& line : report.failures) text += "\r" + line;
    Show(text);
  }
}

}  // namespace pamiro::zip
