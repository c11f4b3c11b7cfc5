/*
 * Exercises the store against real database files in a temporary folder, using the toy note and
 * folder schemas. The fixture opens a database for each test and hands out a collection per type;
 * tests write inside writeTxnSync or the queued writeTxn and read back through get, count and
 * filter queries. Queued transactions and watcher signals need the event loop, so those tests
 * await a task or drain events before they check. Some tests also open further databases by name
 * in the same folder, or close the fixture's own and reopen it under another schema.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoroTask>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <functional>

#include "tests/app/db/db_test_support.h"
#include "tests/app/db/toy_schema.h"

namespace corvane::app::db::store::toy {
namespace {

using db::testing::drainEvents;
using db::testing::folderOf;

// Leaves the id unset, so the first put assigns one and stores it in the object. Since titles are
// unique with replace, two notes made with the same title displace each other.
Note note(QString title, qint64 weight = 0) {
  Note n;
  n.title = std::move(title);
  n.weight = weight;
  return n;
}

// Keeps the order of the query result, so comparing the list checks the sorting as well as the
// selection.
QStringList titles(const QList<Note>& notes) {
  QStringList out;
  for (const auto& n : notes) out << n.title;
  return out;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db::testing::app();
    db = Database::open(folderOf(dir), "store", toySchemas());
    notes = db->collection<Note, NoteQuery>();
    folders = db->collection<Folder>();
  }
  void TearDown() override {
    // A test that has closed the database itself can reset the pointer to skip this.
    if (db) db->close();
  }

  // Declared before the database and the collections, so it is destroyed after them and the folder
  // outlives the objects that use it.
  corvane::testing::TempDir dir;
  std::shared_ptr<Database> db;
  // A collection needs a database to be built from, so these are placeholders until SetUp assigns
  // the real ones.
  Notes notes{nullptr, 0};
  Folders folders{nullptr, 0};
};

TEST_F(StoreTest, InstancesAreSharedByNameOnOneThreadAndSeparateOnAnother) {
  EXPECT_EQ(Database::open(folderOf(dir), "store", toySchemas()), db);
  EXPECT_EQ(Database::getInstance("store"), db);
  EXPECT_EQ(db->path(), folderOf(dir) + "/store.db");

  corvane::testing::TempDir other;
  // While "store" is open from one folder, the same name cannot be opened from another.
  EXPECT_THROW(Database::open(folderOf(other), "store", toySchemas()), DatabaseError);

  db->writeTxnSync([&] {
    Note n = note("from the main thread");
    notes.put(n);
  });

  // A worker reopens the database by folder and name on its own connection.
  QString seen;
  // Kept outside the thread function so that the worker's instance is still alive when it is
  // compared with db below. A freed one could have its address reused, which would make the
  // comparison meaningless.
  std::shared_ptr<Database> workerDb;
  std::unique_ptr<QThread> worker(QThread::create([&] {
    workerDb = Database::open(folderOf(dir), "store", toySchemas());
    auto workerNotes = workerDb->collection<Note, NoteQuery>();
    seen = workerNotes.filter().findFirst()->title;
    workerDb->writeTxnSync([&] {
      Note n = note("from the worker");
      workerNotes.put(n);
    });
    // Closed on the worker itself, because an instance may be used only on the thread that opened
    // it.
    workerDb->close();
  }));
  worker->start();
  // Waiting for the thread to end is what makes it correct to read seen and workerDb here without
  // a lock. The count of 2 afterwards shows that the main connection sees the worker's commit.
  worker->wait();
  EXPECT_NE(workerDb, db);
  EXPECT_EQ(seen, "from the main thread");
  EXPECT_EQ(notes.count(), 2);

  // An instance is bound to its thread.
  std::string error;
  // The exception is caught inside the thread function and carried out as text, since one that
  // escaped a thread would end the whole test program.
  std::unique_ptr<QThread> stranger(QThread::create([&] {
    try {
      db->collection<Note>().count();
    } catch (const DatabaseError& e) {
      error = e.what();
    }
  }));
  stranger->start();
  stranger->wait();
  EXPECT_NE(error.find("another thread"), std::string::npos);

  // Closing also takes the instance out of the lookup by name, and a collection obtained earlier
  // throws from then on.
  db->close();
  EXPECT_EQ(Database::getInstance("store"), nullptr);
  EXPECT_THROW(notes.count(), DatabaseError);
  db.reset();
}

// Reads the bytes of the file before and after the refused open. This catches an open that first
// writes to the file, for instance to create its tables, and only then notices that the file is
// not its own.
TEST_F(StoreTest, ForeignAndDamagedFilesAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void(const QString&)> make;
  };
  const Case cases[] = {
      {"garbage",
       [](const QString& path) {
         QFile f(path);
         // An ASSERT returns only from the lambda it stands in. A failed preparation is recorded
         // as a test failure, but the loop below still goes on.
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write(QByteArray(8192, 'x'));
       }},
      {"another program's SQLite file",
       [](const QString& path) {
         sqlite3* other = nullptr;
         ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE mine(x); INSERT INTO mine VALUES(1)", nullptr,
                                nullptr, nullptr),
                   SQLITE_OK);
         sqlite3_close(other);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folderOf(dir) + "/foreign.db";
    // The cases share one path, so the file of the previous case has to go first; SQLite could not
    // create a table in the leftover garbage.
    QFile::remove(path);
    c.make(path);
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    try {
      Database::open(folderOf(dir), "foreign", toySchemas());
      ADD_FAILURE() << "opened";
    } catch (const DatabaseError& e) {
      EXPECT_TRUE(e.message().contains("left as it is")) << e.what();
    }
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
  }
}

// Follows the id through its life: put writes the new id back into the object, a second put with
// that id updates the same record, and an id chosen by the caller is kept.
TEST_F(StoreTest, PutAssignsIdsUpdatesInPlaceAndDeletes) {
  Note a = note("a"), b = note("b");
  db->writeTxnSync([&] {
    notes.put(a);
    notes.put(b);
  });
  EXPECT_GT(a.id, 0);
  EXPECT_EQ(b.id, a.id + 1);

  b.weight = 7;
  Note explicitId = note("c");
  explicitId.id = 500;
  db->writeTxnSync([&] {
    EXPECT_EQ(notes.put(b), a.id + 1);
    notes.put(explicitId);
  });
  EXPECT_EQ(notes.get(b.id)->weight, 7);
  EXPECT_EQ(notes.get(500)->title, "c");

  // Ids are never handed out twice, not even after the highest one was deleted.
  db->writeTxnSync([&] {
    EXPECT_TRUE(notes.deleteId(500));
    EXPECT_FALSE(notes.deleteId(500));
    Note d = note("d");
    // The explicit id 500 moved the counter on, so the next id is 501 although 500 is free again.
    // Left in the end are a, b and d, which gives the count of 3.
    EXPECT_EQ(notes.put(d), 501);
  });
  EXPECT_EQ(notes.count(), 3);
  EXPECT_FALSE(notes.get(500));
}

// A read transaction does not permit writes either. The final count shows that the refused puts
// stored nothing.
TEST_F(StoreTest, WritesOutsideAWriteTransactionAreRefused) {
  Note n = note("x");
  EXPECT_THROW(notes.put(n), TransactionError);
  EXPECT_THROW(notes.filter().deleteAll(), TransactionError);
  EXPECT_THROW(db->readTxnSync([&] { notes.put(n); }), TransactionError);
  EXPECT_EQ(notes.count(), 0);
}

TEST_F(StoreTest, UniqueIndexWithReplaceDeletesTheHolderAndItsLinks) {
  Folder f;
  f.name = "inbox";
  Note first = note("same", 1);
  db->writeTxnSync([&] {
    folders.put(f);
    notes.put(first);
    // set only changes the object in memory, and save writes the link. Both records are put first
    // because a link can only be saved to a stored target.
    first.folder.set(f);
    first.folder.save();
  });

  Note second = note("same", 2);
  db->writeTxnSync([&] { notes.put(second); });
  EXPECT_NE(second.id, first.id);
  EXPECT_FALSE(notes.get(first.id));
  EXPECT_EQ(notes.count(), 1);
  // The deleted holder's link went with it.
  auto fb = folders.get(f.id);
  fb->notes.load();
  EXPECT_TRUE(fb->notes.values().empty());

  // The same value under the holder's own id is an update in place.
  Note again = note("same", 3);
  again.id = second.id;
  db->writeTxnSync([&] { notes.put(again); });
  EXPECT_EQ(notes.count(), 1);
  EXPECT_EQ(notes.get(second.id)->weight, 3);
}

// An update in place rewrites only the index columns whose values change, so every index must
// find the record by its new values and no longer by its old ones, whichever columns changed.
TEST_F(StoreTest, UpdatesInPlaceKeepEveryIndexInStepWithTheRecord) {
  Note n = note("first", 1);
  n.body = QStringLiteral("old body");
  n.rank = 4;
  Note other = note("taken", 2);
  db->writeTxnSync([&] {
    notes.put(n);
    notes.put(other);
  });
  // The ids an index finds for the note's indexed values.
  auto byTitle = [&](const Note& x) { return notes.filter().equalTo("title", x.title).findIds(); };
  // Covers the index over weight and rank. An empty rank has to be asked for with isNull, as there
  // is no value to compare with.
  auto byRankWeight = [&](const Note& x) {
    auto q = notes.filter().equalTo("weight", x.weight);
    if (x.rank) return q.equalTo("rank", *x.rank).findIds();
    return q.isNull("rank").findIds();
  };
  auto byBody = [&](const Note& x) {
    if (x.body) return notes.filter().equalTo("body", *x.body).findIds();
    return notes.filter().isNull("body").findIds();
  };
  auto holds = [](const std::vector<qint64>& ids, qint64 id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };

  struct Step {
    const char* name;
    std::function<void(Note&)> change;
  };
  // The changes add up on the same note, so the order of the steps matters: "values from empty"
  // needs the step before it to have cleared rank and body. The weight goes 1, 8, 9 and the rank
  // 4, empty, 6.
  const Step steps[] = {
      {"no indexed value", [](Note& x) { x.done = true; }},
      {"one column of a two-column index", [](Note& x) { x.weight = 8; }},
      {"values to empty", [](Note& x) {
         x.rank.reset();
         x.body.reset();
       }},
      {"values from empty", [](Note& x) {
         x.rank = 6;
         x.body = QStringLiteral("new body");
       }},
      {"the unique title", [](Note& x) { x.title = QStringLiteral("second"); }},
      {"every indexed value at once", [](Note& x) {
         x.title = QStringLiteral("third");
         x.weight = 9;
         x.body = QStringLiteral("third body");
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Read from the store, not copied from n, so the old values used below are the ones that were
    // really indexed.
    const Note before = *notes.get(n.id);
    step.change(n);
    db->writeTxnSync([&] { EXPECT_EQ(notes.put(n), before.id); });

    const auto stored = notes.get(n.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, n.title);
    EXPECT_EQ(stored->weight, n.weight);
    EXPECT_EQ(stored->rank, n.rank);
    EXPECT_EQ(stored->body, n.body);
    EXPECT_EQ(stored->done, n.done);
    // The title index is unique, so the full list can be compared. The other lookups may match
    // several notes and are only searched for this id.
    EXPECT_EQ(byTitle(n), std::vector<qint64>{n.id});
    EXPECT_TRUE(holds(byRankWeight(n), n.id));
    EXPECT_TRUE(holds(byBody(n), n.id));
    // An old value is checked only if it changed; otherwise it is also the new value and must
    // still find the note.
    if (before.title != n.title) EXPECT_TRUE(byTitle(before).empty());
    if (before.weight != n.weight || before.rank != n.rank) {
      EXPECT_FALSE(holds(byRankWeight(before), n.id));
    }
    if (before.body != n.body) EXPECT_FALSE(holds(byBody(before), n.id));
  }

  // Taking the title another note holds under the replace index still displaces that note.
  n.title = other.title;
  db->writeTxnSync([&] { notes.put(n); });
  EXPECT_FALSE(notes.get(other.id));
  EXPECT_EQ(byTitle(n), std::vector<qint64>{n.id});
  EXPECT_EQ(notes.count(), 1);
}

TEST_F(StoreTest, CaseInsensitiveUniqueIndexWithoutReplaceRefusesFoldedDuplicates) {
  struct Case {
    QString stored, written;
    bool refused;
  };
  // Folding turns ß into ss, so both spellings of the street become "strasse", and the final ς
  // becomes σ like the others. A trailing space or an ö in place of an o stays a real difference.
  const Case cases[] = {
      {"Rock", "rock", true},       {"ÄRZTE", "ärzte", true},
      {"Straße", "STRASSE", true},  // full case folding, not only one-to-one mappings
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true}, {"Rock", "Rock ", false},
      {"Rock", "Röck", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written.toStdString());
    // Starts each case with an empty collection, so the counts of 1 and 2 below belong to this
    // case alone.
    db->writeTxnSync([&] { folders.clear(); });
    Folder a;
    a.name = c.stored;
    db->writeTxnSync([&] { folders.put(a); });
    Folder b;
    b.name = c.written;
    if (c.refused) {
      EXPECT_THROW(db->writeTxnSync([&] { folders.put(b); }), UniqueConstraintError);
      EXPECT_EQ(folders.count(), 1);
    } else {
      db->writeTxnSync([&] { folders.put(b); });
      EXPECT_EQ(folders.count(), 2);
    }
  }
}

TEST_F(StoreTest, AFailedWriteRollsTheWholeTransactionBack) {
  Folder taken;
  taken.name = "taken";
  db->writeTxnSync([&] { folders.put(taken); });

  EXPECT_THROW(db->writeTxnSync([&] {
    Note n = note("kept?");
    notes.put(n);
    Folder dup;
    // Folds to the same key as "taken", so the second put throws. The note put before it was valid
    // by itself and must vanish all the same.
    dup.name = "TAKEN";
    folders.put(dup);
  }),
               UniqueConstraintError);
  EXPECT_THROW(db->writeTxnSync([&] {
    Note n = note("kept?");
    notes.put(n);
    // An exception that has nothing to do with the database also rolls back, and it reaches the
    // caller with its own type.
    throw std::runtime_error("caller gave up");
  }),
               std::runtime_error);
  EXPECT_EQ(notes.count(), 0);
  EXPECT_EQ(folders.count(), 1);

  // A unique-index failure caught inside the transaction leaves the replaced record in place.
  Note holder = note("holder");
  db->writeTxnSync([&] { notes.put(holder); });
  // The lambda catches the error and returns normally, so the transaction commits in spite of the
  // refused put.
  db->writeTxnSync([&] {
    Folder dup;
    dup.name = "taken";
    EXPECT_THROW(folders.put(dup), UniqueConstraintError);
  });
  EXPECT_EQ(folders.count(), 1);
  EXPECT_TRUE(notes.get(holder.id));
}

TEST_F(StoreTest, NestedWriteTransactionsAreRefusedWithAClearError) {
  try {
    db->writeTxnSync([&] { db->writeTxnSync([] {}); });
    ADD_FAILURE() << "nested transaction ran";
  } catch (const TransactionError& e) {
    EXPECT_TRUE(e.message().contains("cannot be nested")) << e.what();
  }
  // The error from the inner call also ends the outer transaction, and the database no longer
  // counts as being in one.
  EXPECT_FALSE(db->isInWriteTxn());
  // The asynchronous form refuses a synchronous one inside it the same way.
  auto task = db->writeTxn([&] { db->writeTxnSync([] {}); });
  // The error is delivered through the task, so it appears when the task is awaited and not where
  // the transaction was queued.
  EXPECT_THROW(db::testing::await(std::move(task)), TransactionError);
}

TEST_F(StoreTest, AsynchronousTransactionsRunInTheOrderTheyWereQueued) {
  QStringList order;
  std::vector<QCoro::Task<qint64>> tasks;
  for (const QString t : {"1", "2", "3"}) {
    // The title is captured by value because the loop variable is gone by the time the event loop
    // runs the body. The list and the collection outlive the tasks and can be taken by reference.
    tasks.push_back(db->writeTxn([&, t] {
      order << t;
      Note n = note(t);
      return notes.put(n);
    }));
  }
  // Nothing ran yet: the transactions wait for the event loop.
  EXPECT_TRUE(order.isEmpty());
  // Only the last task is awaited. That all three titles are in the list afterwards shows that the
  // earlier ones ran before it.
  const qint64 last = db::testing::await(std::move(tasks.back()));
  EXPECT_EQ(order, (QStringList{"1", "2", "3"}));
  EXPECT_EQ(notes.get(last)->title, "3");

  // The body only throws, so its return type would be deduced as void; naming int tests a failing
  // transaction that has a result.
  auto failing = db->writeTxn([&]() -> int {
    Note n = note("rolled back");
    notes.put(n);
    throw std::runtime_error("no");
  });
  EXPECT_THROW(db::testing::await(std::move(failing)), std::runtime_error);
  EXPECT_EQ(notes.count(), 3);
}

TEST_F(StoreTest, QueriesSelectOrderAndCount) {
  // One second after the epoch. Ten seconds earlier is therefore a negative time, -9,000,000
  // microseconds, so the range and comparison queries also cover values below zero.
  const DateTime t0 = DateTime::fromMicrosecondsSinceEpoch(1'000'000);
  db->writeTxnSync([&] {
    struct Row {
      const char* title;
      std::optional<QString> body;
      std::optional<qint64> rank;
      qint64 weight;
      std::optional<DateTime> due;
      bool done;
    };
    // Inserted in this order, so ids rise from top to bottom, and the unsorted queries below
    // expect their titles in the same sequence.
    const Row rows[] = {
        {"Äpfel kaufen", "Markt", 2, 5, t0, false},
        {"apfelkuchen", std::nullopt, 1, 5, t0.addMicroseconds(1), true},
        {"Bananen", "markt", std::nullopt, 1, std::nullopt, false},
        {"zitrone", "", 3, 9, t0.addSeconds(-10), true},
    };
    for (const auto& r : rows) {
      Note n = note(r.title, r.weight);
      n.body = r.body;
      n.rank = r.rank;
      n.due = r.due;
      n.done = r.done;
      notes.put(n);
    }
  });

  struct Case {
    const char* name;
    // A function and not a finished query, so that the same conditions can be applied to a fresh
    // filter twice, once for the records and once for the count.
    std::function<NoteQuery(NoteQuery)> query;
    QStringList expected;
  };
  // Comparisons leave out empty values: "less than 2" on rank finds only the note with rank 1, not
  // the one without a rank, though sorting puts that one first. Equal sort keys stay in id order,
  // as with the two notes of weight 5. Titles sort by character code, so the order is Bananen,
  // apfelkuchen, zitrone, Äpfel kaufen, and offset 1 with limit 2 gives the middle two.
  const Case cases[] = {
      {"equal, exact", [](NoteQuery q) { return q.equalTo("title", QString("bananen")); }, {}},
      {"equal, ignoring case",
       [](NoteQuery q) { return q.equalTo("title", QString("BANANEN"), false); },
       {"Bananen"}},
      {"equal through a hash index",
       [](NoteQuery q) { return q.equalTo("body", QString("markt")); },
       {"Bananen"}},
      {"equal on a property without index",
       [](NoteQuery q) { return q.equalTo("done", true); },
       {"apfelkuchen", "zitrone"}},
      {"equal, empty text is not absent",
       [](NoteQuery q) { return q.equalTo("body", QString("")); },
       {"zitrone"}},
      {"any of",
       [](NoteQuery q) {
         // A value that no note has, here "nichts", adds nothing, and the order of the list does
         // not affect the order of the result.
         return q.anyEqualTo("title", QStringList{"zitrone", "Bananen", "nichts"});
       },
       {"Bananen", "zitrone"}},
      {"any of nothing", [](NoteQuery q) { return q.anyEqualTo("title", QStringList{}); }, {}},
      // The index walks them in rank order; the answer stays in id order.
      {"any of, through an index in another order",
       [](NoteQuery q) { return q.anyEqualTo("rank", std::vector<qint64>{3, 1, 2}); },
       {"Äpfel kaufen", "apfelkuchen", "zitrone"}},
      {"less than", [](NoteQuery q) { return q.lessThan("rank", qint64(2)); }, {"apfelkuchen"}},
      {"at most",
       [](NoteQuery q) { return q.lessThan("rank", qint64(2), true); },
       {"Äpfel kaufen", "apfelkuchen"}},
      {"time range",
       [t0](NoteQuery q) { return q.between("due", t0.addSeconds(-10), t0); },
       {"Äpfel kaufen", "zitrone"}},
      {"later than", [t0](NoteQuery q) { return q.greaterThan("due", t0); }, {"apfelkuchen"}},
      {"starts with", [](NoteQuery q) { return q.startsWith("title", "apfel"); }, {"apfelkuchen"}},
      {"starts with, ignoring case",
       [](NoteQuery q) { return q.startsWith("title", "ÄPF", false); },
       {"Äpfel kaufen"}},
      {"contains", [](NoteQuery q) { return q.contains("title", "ne"); }, {"Bananen", "zitrone"}},
      {"contains, ignoring case",
       [](NoteQuery q) { return q.contains("body", "MARKT", false); },
       {"Äpfel kaufen", "Bananen"}},
      {"contains the empty text",
       [](NoteQuery q) { return q.contains("body", ""); },
       {"Äpfel kaufen", "Bananen", "zitrone"}},
      {"is null", [](NoteQuery q) { return q.isNull("rank"); }, {"Bananen"}},
      {"is not null",
       [](NoteQuery q) { return q.isNotNull("due"); },
       {"Äpfel kaufen", "apfelkuchen", "zitrone"}},
      {"embedded object absent", [](NoteQuery q) { return q.isNotNull("main"); }, {}},
      {"sorted descending",
       [](NoteQuery q) { return q.sortByDesc("weight"); },
       {"zitrone", "Äpfel kaufen", "apfelkuchen", "Bananen"}},
      {"sorted by two keys, nulls first",
       [](NoteQuery q) { return q.sortBy("rank").sortByDesc("title"); },
       {"Bananen", "apfelkuchen", "Äpfel kaufen", "zitrone"}},
      {"offset and limit",
       [](NoteQuery q) { return q.sortBy("title").offset(1).limit(2); },
       {"apfelkuchen", "zitrone"}},
      {"offset past the end", [](NoteQuery q) { return q.offset(10); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(titles(c.query(notes.filter()).findAll()), c.expected);
    // The count has to respect offset and limit too: it is 2 for the limited query and 0 for an
    // offset past the end.
    EXPECT_EQ(c.query(notes.filter()).count(), c.expected.size());
  }

  db->writeTxnSync([&] {
    // Removes the two notes of weight 5. The second call finds none because a transaction sees its
    // own deletions before the commit.
    EXPECT_EQ(notes.filter().equalTo("weight", qint64(5)).deleteAll(), 2);
    EXPECT_EQ(notes.filter().equalTo("weight", qint64(5)).deleteAll(), 0);
  });
  EXPECT_EQ(notes.count(), 2);
}

TEST_F(StoreTest, LinksBacklinksAndLinkQueries) {
  Folder inbox, archive;
  inbox.name = "inbox";
  archive.name = "archive";
  Note a = note("a"), b = note("b"), c = note("c");
  db->writeTxnSync([&] {
    folders.put(inbox);
    folders.put(archive);
    for (Note* n : {&a, &b, &c}) notes.put(*n);
    a.folder.set(inbox);
    a.folder.save();
    b.folder.set(inbox);
    b.folder.save();
    c.folder.set(archive);
    c.folder.save();
  });

  auto read = notes.get(a.id);
  // Reading a record does not fetch its link; the target is available only after load.
  EXPECT_FALSE(read->folder.isLoaded());
  read->folder.load();
  ASSERT_NE(read->folder.value(), nullptr);
  EXPECT_EQ(read->folder.value()->name, "inbox");

  auto box = folders.get(inbox.id);
  box->notes.load();
  EXPECT_EQ(box->notes.values().size(), 2u);
  EXPECT_EQ(box->notes.count(), 2);
  EXPECT_EQ(titles(notes.filter().linkedTo("folder", inbox.id).findAll()), (QStringList{"a", "b"}));

  // Moving and clearing a link, and a target that is not stored.
  db->writeTxnSync([&] {
    // This object was read separately from a, so the variable a still names the inbox in memory.
    // The checks below go to the store instead.
    read->folder.set(archive);
    read->folder.save();
    b.folder.reset();
    b.folder.save();
    Folder unsaved;
    unsaved.name = "nowhere";
    c.folder.set(unsaved);
    // Caught inside the transaction, so the move and the cleared link are still committed. The
    // failed save leaves the stored link of c as it was, which is why c is still listed under the
    // archive below.
    EXPECT_THROW(c.folder.save(), DatabaseError);
  });
  EXPECT_EQ(titles(notes.filter().linkedTo("folder", archive.id).findAll()),
            (QStringList{"a", "c"}));
  auto bb = notes.get(b.id);
  bb->folder.load();
  EXPECT_EQ(bb->folder.value(), nullptr);

  // Deleting the target leaves the link empty.
  db->writeTxnSync([&] { folders.deleteId(archive.id); });
  auto aa = notes.get(a.id);
  aa->folder.load();
  EXPECT_EQ(aa->folder.value(), nullptr);
}

TEST_F(StoreTest, WatchersFireOncePerCommitThatTouchedTheirCollection) {
  auto watcher = notes.watchLazy();
  // The eager watcher also signals once without any commit. That accounts for the first folder
  // signal below, while the plain watcher stays at 0.
  auto eager = folders.watchLazy(true);
  int noteSignals = 0, folderSignals = 0;
  QObject::connect(watcher.get(), &CollectionWatcher::changed, [&] { ++noteSignals; });
  QObject::connect(eager.get(), &CollectionWatcher::changed, [&] { ++folderSignals; });
  // Signals come through the event loop, so the counters are compared only after it has been
  // drained.
  drainEvents();
  EXPECT_EQ(noteSignals, 0);
  EXPECT_EQ(folderSignals, 1);

  db->writeTxnSync([&] {
    for (int i = 0; i < 5; ++i) {
      Note n = note(QString::number(i));
      notes.put(n);
    }
  });
  drainEvents();
  EXPECT_EQ(noteSignals, 1);
  EXPECT_EQ(folderSignals, 1);

  // Rolled back or empty transactions touch nothing.
  EXPECT_THROW(db->writeTxnSync([&] {
    Note n = note("x");
    notes.put(n);
    throw std::runtime_error("no");
  }),
               std::runtime_error);
  db->writeTxnSync([] {});
  // A delete that matches nothing leaves the collection untouched, so it must not signal.
  db->writeTxnSync([&] { notes.filter().equalTo("title", QString("none")).deleteAll(); });
  drainEvents();
  EXPECT_EQ(noteSignals, 1);

  Folder f;
  f.name = "f";
  db->writeTxnSync([&] { folders.put(f); });
  db->writeTxnSync([&] {
    auto n = notes.filter().findFirst();
    n->folder.set(f);
    n->folder.save();  // a relinked record counts as a change of its collection
  });
  drainEvents();
  // The link save raises the count for notes, and putting the folder raises the one for folders.
  // Linking to a folder does not count as a change of the folder collection, or its total would be
  // 3.
  EXPECT_EQ(noteSignals, 2);
  EXPECT_EQ(folderSignals, 2);
}

TEST_F(StoreTest, ReopeningWithANewerSchemaKeepsStoredRecords) {
  // The test works on a database called "evolve", so the fixture's own is closed first, and db is
  // then reused for the new one.
  db->close();
  db.reset();
  {
    auto v1 = Database::open(folderOf(dir), "evolve", toySchemasV1());
    auto old = v1->collection<NoteV1>();
    v1->writeTxnSync([&] {
      for (const char* t : {"older", "Oldest"}) {
        NoteV1 n;
        n.title = t;
        n.weight = 4;
        old.put(n);
      }
    });
    v1->close();
  }
  // The newer schema adds properties and indexes; the stored records read the new properties
  // as empty and are found through the new index columns.
  db = Database::open(folderOf(dir), "evolve", toySchemas());
  notes = db->collection<Note, NoteQuery>();
  auto older = notes.filter().equalTo("title", QString("older")).findFirst();
  ASSERT_TRUE(older);
  EXPECT_EQ(older->weight, 4);
  EXPECT_FALSE(older->body);
  EXPECT_FALSE(older->rank);
  EXPECT_FALSE(older->done);
  EXPECT_EQ(notes.filter().isNull("rank").count(), 2);
  EXPECT_EQ(notes.filter().equalTo("weight", qint64(4)).count(), 2);

  // A changed index declaration is rebuilt over the stored records: a case-insensitive unique
  // index now refuses a folded duplicate.
  db->close();
  // This title index ignores case and is unique without replace, so "OLDER" clashes with the
  // stored "older" and raises an error instead of displacing it.
  db = Database::open(folderOf(dir), "evolve",
                      toySchemas(std::vector<IndexSchema>{
                          {102, "title", {{"title", IndexType::Value, false}}, true, false}}));
  notes = db->collection<Note, NoteQuery>();
  EXPECT_EQ(notes.filter().equalTo("title", QString("OLDEST"), false).count(), 1);
  Note dup = note("OLDER");
  EXPECT_THROW(db->writeTxnSync([&] { notes.put(dup); }), UniqueConstraintError);

  // Records that break a newly declared unique index keep the database from opening unchanged.
  db->writeTxnSync([&] {
    // The stored weights are now 4, 4, 1 and 1, so a unique index on weight cannot be built over
    // them.
    Note a = note("x", 1), b = note("y", 1);
    notes.put(a);
    notes.put(b);
  });
  db->close();
  EXPECT_THROW(Database::open(folderOf(dir), "evolve",
                              toySchemas(std::vector<IndexSchema>{
                                  {105, "weight", {{"weight", IndexType::Value}}, true, false}})),
               DatabaseError);
  // Opening with the earlier schemas works again, and all four notes are there: the refused open
  // lost nothing. The collection is fetched anew because notes still belongs to the closed
  // instance.
  db = Database::open(folderOf(dir), "evolve", toySchemas());
  EXPECT_EQ(db->collection<Note>().count(), 4);
}

TEST_F(StoreTest, CopyToFileWritesAConsistentCopyAndNeverOverwrites) {
  db->writeTxnSync([&] {
    Note n = note("copied");
    notes.put(n);
  });
  const QString copy = folderOf(dir) + "/copy.db";
  db->copyToFile(copy);
  // The file now exists, so a second copy to the same path is refused. Copying from inside a write
  // transaction is refused as well, even to a new path.
  EXPECT_THROW(db->copyToFile(copy), DatabaseError);
  EXPECT_THROW(db->writeTxnSync([&] { db->copyToFile(folderOf(dir) + "/other.db"); }),
               TransactionError);

  db->writeTxnSync([&] {
    Note n = note("after the copy");
    notes.put(n);
  });
  // The copy is named after the database name plus ".db", so it opens like any other database in
  // the folder. It holds only the first note, since the second was written after the copy was
  // made.
  auto opened = Database::open(folderOf(dir), "copy", toySchemas());
  EXPECT_EQ(titles(opened->collection<Note>().filter().findAll()), QStringList{"copied"});
  opened->close();
}

}  // namespace
}  // namespace corvane::app::db::store::toy
