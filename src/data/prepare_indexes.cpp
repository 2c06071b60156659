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
  if (!fs.FileExists(data_dir + "/main.cdx")) {
    if (made) {
      made->push_back({"main.cdx", {}});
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

  struct Aux {
    Connection& connection;
    const char* index_file;
    TagDef tag;
  } aux[] = {
      {c.georae, "/georae.cdx", {"georae", "georae"}},
      {c.type, "/type.cdx", {"type", "type"}},
      {c.cont, "/cont.cdx", {"cont", "cont"}},
      {c.who, "/who.cdx", {"who", "who"}},
      {c.state, "/state.cdx", {"state", "state"}},
      {c.tong, "/tong.cdx", {"code", "code"}},
  };
  for (Aux& a : aux) {
    if (!fs.FileExists(data_dir + a.index_file)) {
      CreateTag(a.connection, a.tag);
      if (made) made->push_back({a.index_file + 1, {a.tag.name}});
    }
    a.connection.apollo.SetOrder(a.connection.apollo.TagArea(a.tag.name));
  }
}

}  // namespace pamiro::data
