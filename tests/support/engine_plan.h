// The header plan of a table image a test made itself, as the engine reads its
// header (engine/dbf/dbf_header.h): for the tests that run the raw scan on
// tables of any layout. The repair plans a ledger's header with PlanHeader,
// which takes only the ledger's own fields; a test's small tables are laid out
// as their headers say.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dbf/dbf_header.h"
#include "repair/header_plan.h"

namespace pamiro::testing {

// found is false, and every number 0, when the engine refuses the header.
inline repair::HeaderPlan EnginePlan(const std::string& image) {
  repair::HeaderPlan plan;
  auto layout =
      engine::ParseDbfHeader(reinterpret_cast<const uint8_t*>(image.data()),
                             image.size(), image.size());
  if (!layout.ok()) return plan;
  plan.found = true;
  plan.encrypted = layout->encrypted();
  plan.header_len = layout->header_len;
  plan.record_len = layout->record_len;
  plan.record_count = layout->record_count;
  plan.file_size = image.size();
  for (const engine::FieldDef& f : layout->fields)
    plan.fields.push_back({uint8_t(f.type), f.width, f.name});
  return plan;
}

}  // namespace pamiro::testing
