#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "app/services/db/db_future.h"
#include "app/services/db/global_db.h"
#include "tests/app/db/db_test_support.h"

namespace corvane::app::db::testing {

// A real database of the app's schema in a temporary folder, and its future for the DAOs.
class DaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    database = Database::open(folderOf(dir), "dao", globalDbSchemas());
    db = DbFuture::ready(database);
  }
  void TearDown() override { database->close(); }

  template <class F>
  auto write(F&& f) {
    return database->writeTxnSync(std::forward<F>(f));
  }

  corvane::testing::TempDir dir;
  DatabasePtr database;
  DbFuture db;
};

}  // namespace corvane::app::db::testing
