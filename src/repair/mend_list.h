// The list of mends a repair made, filled by the parts of the repair as they
// write: each mended flag or field of a record with the bytes it held and the
// bytes written, the header's mends, the indexes built again and the auxiliary
// tables created again. The repair report (repair_report.h) is rendered from
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pamiro::repair {

enum class MendKind : uint8_t {
  kFlag,        // a deletion flag that was neither ' ' nor '*', now ' '
  kField,       // an N, C or D field that failed its byte rule
  kJunkRecord,  // a record that held no entry, marked as holding nothing
  kRealigned,   // a record's bytes moved back to where records start
};

// One mend inside the ledger's records.
struct RecordMend {
  MendKind kind = MendKind::kField;
  uint64_t record = 0;     // 1-based record number
  uint64_t offset = 0;     // file offset of the first byte written
  std::string field;       // the field's name; empty for a flag or a record
  uint8_t field_type = 0;  // 'N', 'C', 'D'; 0 for a flag or a whole record
  std::string before;      // the bytes as they were
  std::string written;     // the bytes written in their place
};

// One field of the ledger's records, where it lies in a record.
struct RecordField {
  std::string name;
  uint8_t type = 0;
  uint32_t offset = 0;  // from the record's flag byte
  uint32_t width = 0;
};

// One index file made again from the repaired table.
struct IndexRebuilt {
  std::string file;               // bare name, e.g. "main.cdx"
  std::vector<std::string> tags;  // the tags it holds
};

// One auxiliary table created again and refilled from the ledger.
struct AuxTableRebuilt {
  std::string table;   // bare name, e.g. "georae.dbf"
  int64_t values = 0;  // rows it received
};

// What the scan counted, in the closing message's one scheme: a record counts
// once however many of its parts were rewritten, and a flag or a field counts
// one part each (an emptied record its flag and every field).
struct ScanSummary {
  int64_t records_fixed = 0;
  int64_t parts_fixed = 0;
  int64_t records_emptied = 0;  // of records_fixed, marked as holding nothing
  bool decrypted = false;       // the ledger was encrypted and now is not
};

// The first `limit` record mends in record order are kept in full; the rest
// are only counted. The record bytes after the repair are kept for each record
// that has a kept mend, so that the report can show its other fields.
class MendList {
 public:
  static constexpr size_t kKeptInFull = 100000;

  MendList() : MendList(kKeptInFull) {}
  explicit MendList(size_t limit) : limit_(limit) {}

  // Record mends must be added in record order by any one list; lists filled
  // on other threads are joined with Merge.
  void AddRecordMend(RecordMend mend);
  // The record's bytes (flag first) as they read after its repair. Kept only
  // while the record has a kept mend.
  void SetRecordAfter(uint64_t record, std::string bytes);
  // Moves `other`'s mends into this list: the kept ones are again the first
  // `limit` in record order, and the counts add up.
  void Merge(MendList&& other);

  void SetFields(std::vector<RecordField> fields) {
    fields_ = std::move(fields);
  }
  void AddHeaderLine(std::string line) {
    header_lines_.push_back(std::move(line));
  }
  // The header as found and as written, bytes [0, size) of the file.
  void SetHeaderBytes(std::string original, std::string mended);
  void AddIndexRebuilt(IndexRebuilt index) {
    indexes_.push_back(std::move(index));
  }
  void AddAuxTable(AuxTableRebuilt table) {
    aux_tables_.push_back(std::move(table));
  }
  void SetScanSummary(const ScanSummary& summary) { scan_ = summary; }

  const std::vector<RecordMend>& record_mends() const { return mends_; }
  // Every record mend made, kept or only counted.
  uint64_t record_mend_total() const { return mends_.size() + not_kept_; }
  uint64_t record_mends_not_kept() const { return not_kept_; }
  // The entries (records not emptied) with at least one field given a
  // neutral value (-1, ???, an empty date), kept or only counted: the ones
  // the user must correct in the application.
  uint64_t entries_with_neutral_values() const { return neutral_entries_; }
  // Empty until the scan has run to its end.
  const std::optional<ScanSummary>& scan_summary() const { return scan_; }
  // Nullptr when the record's bytes are not kept.
  const std::string* RecordAfter(uint64_t record) const;
  const std::vector<RecordField>& fields() const { return fields_; }
  const std::vector<std::string>& header_lines() const { return header_lines_; }
  const std::string& header_original() const { return header_original_; }
  const std::string& header_mended() const { return header_mended_; }
  const std::vector<IndexRebuilt>& indexes() const { return indexes_; }
  const std::vector<AuxTableRebuilt>& aux_tables() const { return aux_tables_; }

  // True when no byte of the ledger was mended: the indexes and auxiliary
  // tables are made again by every repair and do not count.
  bool empty() const;

 private:
  void DropPast(size_t keep);

  size_t limit_;
  std::vector<RecordMend> mends_;
  uint64_t not_kept_ = 0;
  uint64_t neutral_entries_ = 0;
  uint64_t last_neutral_record_ = 0;  // 0: none yet (records count from 1)
  std::optional<ScanSummary> scan_;
  std::unordered_map<uint64_t, std::string> after_;
  std::vector<RecordField> fields_;
  std::vector<std::string> header_lines_;
  std::string header_original_, header_mended_;
  std::vector<IndexRebuilt> indexes_;
  std::vector<AuxTableRebuilt> aux_tables_;
};

}  // namespace pamiro::repair
