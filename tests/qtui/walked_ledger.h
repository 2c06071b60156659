// The window tests that watch a repair walk the ledger: their data folder, a
// ledger of 200,000 records, enough that the walk outlasts the window's event
// interval (50 ms) on a fast machine too (a quick one walked 40,000 in less),
// beside the auxiliary tables the start-up looks for; and their window, made
// ready as start-up makes it.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/data_module.h"
#include "qtui/main_window.h"
#include "support/table_fixture.h"
#include "support/temp_dir.h"

namespace pamiro::testing {

inline void WriteWalkedLedger(const TempDir& dir) {
  std::vector<LedgerRow> rows;
  for (int i = 0; i < 200000; ++i) {
    rows.push_back({"2024" + std::string(i % 12 < 9 ? "0" : "") +
                        std::to_string(i % 12 + 1) + "15",
                    "g" + std::to_string(i % 50), "t" + std::to_string(i % 7),
                    "c" + std::to_string(i % 90), "s", "w", "100", "50"});
  }
  WriteLedger(dir.path(), rows);
  for (const char* name : {"cont.dbf", "tong.dbf"})
    WriteFile(dir.File(name), "x");
}

// The data module made, bound to the form's folder and handed to it, as
// start-up does; then the window shown and exposed.
inline void ShowWithDataModule(qtui::MainWindow& w,
                               std::unique_ptr<app::Tfmmain>* module) {
  *module = std::make_unique<app::Tfmmain>(w);
  (*module)->FormCreate(w.form().DataDir());
  w.form().SetDataModule(module->get());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

}  // namespace pamiro::testing
