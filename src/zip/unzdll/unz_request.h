/* The C interface between the zip component and the unzip library, which the
 * component loads at run time. One call of UnzDllExec carries out one
 * extraction request; the library reports each outcome through the message
 * callback and its progress through the progress callback. The request starts
 * with its own size so that later versions can append fields. */
#ifndef PAMIRO_ZIP_UNZDLL_UNZ_REQUEST_H_
#define PAMIRO_ZIP_UNZDLL_UNZ_REQUEST_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* GetUnzDllVersion() answers major * 100 + minor. A component speaks to a
 * library whose major version equals its own. */
#define UNZ_DLL_VERSION 101
#define UNZ_DLL_MAJOR(v) ((v) / 100)

/* Option bits of UnzRequest.options. */
#define UNZ_OPT_OVERWRITE 0x01u /* replace an existing file without asking */
#define UNZ_OPT_TEST 0x02u      /* read and verify only; write nothing */

/* Message codes. Codes below UNZ_ERR_FIRST are notices; the others mean that
 * the named file was not extracted (or, without a name, that nothing was). */
enum UnzMessageCode {
  UNZ_MSG_EXTRACTED = 0,      /* the file was written (or tested) whole */
  UNZ_MSG_NOT_IN_ARCHIVE = 1, /* no entry has the requested name */
  UNZ_MSG_KEPT_EXISTING = 2,  /* the file exists and overwrite is off */
  UNZ_ERR_FIRST = 100,
  UNZ_ERR_BAD_REQUEST = 100,  /* the request itself is malformed */
  UNZ_ERR_OPEN_ARCHIVE = 101, /* the archive cannot be opened or read */
  UNZ_ERR_SPLIT = 102,        /* the archive is split over several volumes */
  UNZ_ERR_ENCRYPTED = 103,    /* the entry is encrypted */
  UNZ_ERR_NOT_FILE = 104,     /* the entry is a link, directory or device */
  UNZ_ERR_METHOD = 105,       /* the compression method is not supported */
  UNZ_ERR_DATA = 106,         /* damaged data, a wrong CRC or a wrong size */
  UNZ_ERR_WRITE = 107,     /* the file could not be written or put in place */
  UNZ_ERR_CANCELLED = 108, /* the progress callback asked to stop */
  UNZ_ERR_IN_USE = 109     /* another program holds the destination file, which
                              was left as it was (since version 101) */
};

/* One requested file: the entry whose bare stored name (the part after the
 * last '/' or '\') equals `name` without regard to ASCII letter case, written
 * into the destination directory under `dest_name`. Both are bare names. */
typedef struct UnzItem {
  const char* name;
  const char* dest_name;
} UnzItem;

/* Called with the bytes of `name` written so far and the entry's size.
 * A non-zero answer cancels the request; the file being written is discarded.
 */
typedef int32_t (*UnzProgressFn)(void* context, const char* name, uint64_t done,
                                 uint64_t total);
/* Called once per outcome. `name` is the requested name, or "" for the whole
 * archive; `detail` is a short English reason, never NULL. */
typedef void (*UnzMessageFn)(void* context, int32_t code, const char* name,
                             const char* detail);

typedef struct UnzRequest {
  uint32_t struct_size; /* sizeof(UnzRequest) as the caller knows it */
  uint32_t version;     /* UNZ_DLL_VERSION the caller was built with */
  const char* archive_path;
  const char* dest_dir; /* an existing directory, without trailing '/' */
  const UnzItem* items;
  uint32_t item_count;
  uint32_t options;          /* UNZ_OPT_* */
  void* context;             /* handed back to the callbacks */
  UnzProgressFn on_progress; /* may be NULL */
  UnzMessageFn on_message;   /* may be NULL */
} UnzRequest;

/* Carries out the request; returns the number of files extracted (or tested)
 * whole, or -1 when the request is malformed. */
typedef int32_t (*UnzDllExecFn)(const UnzRequest* request);
typedef uint32_t (*GetUnzDllVersionFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* PAMIRO_ZIP_UNZDLL_UNZ_REQUEST_H_ */
