// PrepareIndexes, in steps:
//  1. Without main.cdx, the ledger's five tags are created: gdate, georae,
//     type, state, who (the last four built beside the caller's work when it
//     asks). With it, none, whatever it holds.
//  2. The ledger's order becomes the tag gdate (order 0 when absent); it then
//     moves to its last record.
//  3. Each auxiliary table in the order georae, type, cont, who, state, tong:
//  its
//     one tag is created when its index file is missing, then selected by name.
#include "data/prepare_indexes.h"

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

}  // namespace

void PrepareIndexes(DataConnections& c, platform::FileSystem& fs,
                    const std::string& data_dir, bool ledger_tags_beside,
                    std::vector<MadeIndex>* made) {
  if (!fs.FileExists(data_dir + "/" + kLedgerIndex)) {
    if (made) {
      made->push_back({kLedgerIndex, {}});
      for (const TagDef& tag : kLedgerTags)
        made->back().tags.push_back(tag.name);
    }
    for (const TagDef& tag : kLedgerTags) {
      if (ledger_tags_beside && &tag != &kLedgerTags[0]) {
        c.ledger.apollo.IndexTagBeside(tag.name, tag.expression, 0, false, "");
      } else {
        CreateTag(c.ledger, tag);
      }
    }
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
