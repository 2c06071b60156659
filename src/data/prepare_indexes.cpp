// The ledger's tags made in the walk's order, and PrepareIndexes: without
// main.cdx the ledger's five standard tags (gdate, georae, type, state, who)
// are made; with it, none, whatever it holds. The ledger's order becomes gdate
// (order 0 when absent) and it moves to its last record. Each auxiliary table,
// in the order georae, type, cont, who, state, tong, gets its one tag when its
// index file is missing, and that tag is selected by name.
#include "data/prepare_indexes.h"

#include "platform/path.h"

namespace pamiro::data {
namespace {

struct TagDef {
  const char* name;
  const char* expression;
};

const TagDef kLedgerTags[] = {{"gdate", "gdate"},
                              {"georae", "georae+dtos(gdate)"},
                              {"type", "type+cont+dtos(gdate)"},
                              {"state", "state+dtos(gdate)"},
                              {"who", "who+dtos(gdate)"}};

void CreateTag(Connection& c, const TagDef& tag) {
  c.apollo.IndexTag("", tag.name, tag.expression, 0, false, "");
}

std::vector<cdx::TagInfo> StandardLedgerTags() {
  std::vector<cdx::TagInfo> tags;
  for (const TagDef& tag : kLedgerTags) {
    cdx::TagInfo info;
    info.name = tag.name;
    info.key_expr = tag.expression;
    tags.push_back(std::move(info));
  }
  return tags;
}

}  // namespace

void MakeLedgerTags(Connection& ledger, const std::vector<cdx::TagInfo>& tags,
                    bool rest_beside) {
  size_t beside_from = tags.size();
  for (size_t i = 0; rest_beside && i < tags.size(); ++i) {
    if (platform::SameNameIgnoringCase(tags[i].name, "gdate")) {
      beside_from = i + 1;
      break;
    }
  }
  for (size_t i = 0; i < tags.size(); ++i) {
    const cdx::TagInfo& tag = tags[i];
    if (i < beside_from) {
      ledger.apollo.IndexTag("", tag.name, tag.key_expr, tag.unique ? 1 : 0,
                             tag.descending, tag.for_expr);
    } else {
      ledger.apollo.IndexTagBeside(tag.name, tag.key_expr, tag.unique ? 1 : 0,
                                   tag.descending, tag.for_expr);
    }
  }
}

void PrepareIndexes(DataConnections& c, platform::FileSystem& fs,
                    const std::string& data_dir, bool ledger_tags_beside,
                    std::vector<MadeIndex>* made) {
  if (!fs.FileExists(data_dir + "/" + kLedgerIndex)) {
    if (made) {
      made->push_back({kLedgerIndex, {}});
      for (const TagDef& tag : kLedgerTags)
        made->back().tags.push_back(tag.name);
    }
    MakeLedgerTags(c.ledger, StandardLedgerTags(), ledger_tags_beside);
  }
  c.ledger.apollo.SetOrder(c.ledger.apollo.TagArea("gdate"));
  c.ledger.table.Last();

  for (AuxTableNumber number : kAuxConnectionOrder) {
    const AuxTable& table = kAuxTables[number];
    Connection& connection = AuxConnection(c, number);
    const TagDef tag{table.tag, table.tag};
    if (!fs.FileExists(data_dir + "/" + table.index)) {
      CreateTag(connection, tag);
      if (made) made->push_back({table.index, {tag.name}});
    }
    connection.apollo.SetOrder(connection.apollo.TagArea(tag.name));
  }
}

}  // namespace pamiro::data
