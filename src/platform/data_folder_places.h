// Where a data folder lies, as far as start-up needs to know: inside the
// system's temporary folder (where a file opened straight from a ZIP is
// extracted alone), and whether Windows keeps a redirected copy of the
// ledger for it in the user's VirtualStore.
#pragma once

#include <string>

namespace pamiro::platform {

// True when `dir` is `parent` or lies below it. Letter case counts on POSIX
// only; a trailing separator on either side does not count.
bool IsInsideDirectory(const std::string& dir, const std::string& parent);

// True when `dir` lies in the system's temporary folder (TemporaryDirectory);
// on Windows both are compared in their long form, so a short 8.3 name in
// %TEMP% does not hide it.
bool InTemporaryDirectory(const std::string& dir);

// The folder where Windows keeps the redirected writes of a legacy program
// for files in `dir`: `local_app_data` + "\VirtualStore" + `dir` without its
// drive ("C:\Program Files (x86)\PamiroV2" ->
// "<local_app_data>\VirtualStore\Program Files (x86)\PamiroV2"). Empty for a
// `dir` without a drive letter (a network path) or an empty
// `local_app_data`, which Windows does not redirect.
std::string VirtualStoreFolder(const std::string& local_app_data,
                               const std::string& dir);

// The full path of a main.dbf in the VirtualStore folder of `data_dir`, when
// one exists there and Windows does not redirect this process itself (its
// token has file virtualisation off: it runs elevated, as a 64-bit program,
// or with a manifest that names an execution level). Such a copy holds what
// the bookkeeping application, redirected, really wrote. Empty otherwise, and
// always on POSIX.
std::string VirtualStoreLedger(const std::string& data_dir);

}  // namespace pamiro::platform
