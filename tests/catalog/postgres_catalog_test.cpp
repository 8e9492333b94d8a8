// What only the PostgreSQL catalogue has: refusals of a database that holds something else,
// the password kept out of what people see, connection errors in words, several connections
// (processes, hosts) writing and reading one catalogue, and a connection the server ended.
#include <gtest/gtest.h>

#include <thread>

#include "catalog/catalog_control.h"
#include "catalog/matching.h"
#include "catalog/pg_connection.h"
#include "catalog/postgres_catalog_store.h"
#include "runtime/error_info.h"
#include "runtime/utf.h"
#include "tests/support/hr_matchers.h"
#include "tests/support/pg_test_database.h"

namespace pelk::catalog {
namespace {

using testing::ScopedPgDatabase;

// Signatures of different seeds lie far apart (about 30000).
Signature MakeSignature(int seed) {
  Signature s{};
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (int16_t& v : s) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<int16_t>(1000 + (x >> 16) % 3000);
  }
  return s;
}

DiscRecord Disc(const std::string& identifier, const std::string& title, int seed) {
  DiscRecord d{.identifier = identifier, .album = "Album " + identifier, .artist = "Artist"};
  d.tracks = {{.number = 1,
               .title = title,
               .identifier = identifier + "-1",
               .signature = MakeSignature(seed),
               .ladder = {MakeSignature(seed + 1000)}}};
  return d;
}

class PostgresCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db_.error().empty()) << db_.error(); }
  std::unique_ptr<CatalogStore> Open(CatalogStore::OpenMode mode = CatalogStore::OpenMode::kCreate,
                                     std::string* error = nullptr) {
    std::string ignored;
    return CatalogStore::Open(db_.location(), mode, error ? error : &ignored);
  }
  // The first value of a query run by another program.
  std::string Value(std::string_view sql) {
    std::string value;
    const std::string error = db_.Sql(sql, &value);
    EXPECT_EQ(error, "") << sql;
    return value;
  }
  // Ends every connection to the database, as an administrator (or a restart) would, and waits
  // until their server processes are gone.
  void TerminateConnections() {
    std::string ended;
    EXPECT_EQ(testing::PgServerSql("",
                                   "SELECT bool_and(pg_terminate_backend(pid, 10000)) FROM "
                                   "pg_stat_activity WHERE datname = '" +
                                       db_.name() + "'",
                                   &ended),
              "");
    EXPECT_EQ(ended, "t");
  }

  ScopedPgDatabase db_;
};

TEST_F(PostgresCatalogTest, AForeignDatabaseAndANewerSchemaAreRefusedUntouched) {
  std::string error;
  EXPECT_FALSE(Open(CatalogStore::OpenMode::kExisting, &error));
  EXPECT_EQ(error, "no catalogue in " + db_.location());
  EXPECT_EQ(Value("SELECT count(*) FROM pg_extension WHERE extname = 'pg_trgm'"), "0");

  // Another application's tables: nothing is laid out beside them, no extension made.
  ASSERT_EQ(db_.Sql("CREATE TABLE orders(id int); CREATE TABLE meta(k text, v text)"), "");
  EXPECT_FALSE(Open(CatalogStore::OpenMode::kCreate, &error));
  EXPECT_NE(error.find("is not a catalogue"), std::string::npos) << error;
  ASSERT_EQ(db_.Sql("DROP TABLE meta"), "");
  EXPECT_FALSE(Open(CatalogStore::OpenMode::kCreate, &error));
  EXPECT_NE(error.find("is not a catalogue (the database holds other tables)"), std::string::npos)
      << error;
  EXPECT_EQ(Value("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "1");
  EXPECT_EQ(Value("SELECT count(*) FROM pg_extension WHERE extname = 'pg_trgm'"), "0");

  // A catalogue a newer program laid out.
  ASSERT_EQ(db_.Sql("DROP TABLE orders"), "");
  ASSERT_TRUE(Open(CatalogStore::OpenMode::kCreate, &error)) << error;
  const std::string tables = Value("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'");
  ASSERT_EQ(db_.Sql("UPDATE meta SET value = '7' WHERE key = 'schema_version'"), "");
  EXPECT_FALSE(Open(CatalogStore::OpenMode::kCreate, &error));
  EXPECT_EQ(error, db_.location() + " has catalogue schema 7, newer than this program's 3");
  EXPECT_EQ(Value("SELECT value FROM meta WHERE key = 'schema_version'"), "7");
  EXPECT_EQ(Value("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), tables);

  // Through the control the refusal is a failure with a readable description.
  ComPtr<CatalogControl> control = MakeObject<CatalogControl>();
  EXPECT_HR(E_FAIL, control->OpenCatalog(Bstr::FromUtf8(db_.location()).Get()));
  EXPECT_NE(Utf16ToUtf8(TakeErrorDescription()).find("newer"), std::string::npos);
}

TEST_F(PostgresCatalogTest, ConnectionsLayingOutTheCatalogueAtOnceMakeOne) {
  std::unique_ptr<CatalogStore> stores[4];
  std::vector<std::thread> openers;
  for (auto& store : stores) openers.emplace_back([&] { store = Open(); });
  for (std::thread& t : openers) t.join();
  for (const auto& store : stores) EXPECT_TRUE(store);
  EXPECT_EQ(Value("SELECT count(*) FROM meta WHERE key = 'schema_version'"), "1");
  ASSERT_TRUE(stores[0]->AddDiscs({Disc("D-A", "Alpha", 1)}, nullptr));
  EXPECT_TRUE(stores[3]->DiscByIdentifier("D-A"));
}

TEST_F(PostgresCatalogTest, ARoleThatMayNotCreateTheExtensionIsToldSo) {
  const std::string role = "sonquix_reader_" + db_.name();
  ASSERT_EQ(db_.Sql("CREATE ROLE " + role + " LOGIN"), "");
  std::string location = db_.location();
  location.replace(location.find("user=postgres"), std::string("user=postgres").size(),
                   "user=" + role);
  std::string error;
  EXPECT_FALSE(CatalogStore::Open(location, CatalogStore::OpenMode::kCreate, &error));
  EXPECT_NE(error.find("the pg_trgm extension is not installed in the database and this role "
                       "may not create it"),
            std::string::npos)
      << error;
  EXPECT_EQ(Value("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "0");
  ASSERT_EQ(db_.Sql("DROP ROLE " + role), "");
}

TEST_F(PostgresCatalogTest, ThePasswordIsNeverShown) {
  EXPECT_EQ(LocationWithoutPassword("postgresql://ann:s3cret@db.example:5433/music"),
            "postgresql://ann@db.example:5433/music");
  EXPECT_EQ(LocationWithoutPassword("postgres://ann:p:w@h/m?password=s3cret&sslmode=require"),
            "postgres://ann@h/m?sslmode=require");
  EXPECT_EQ(LocationWithoutPassword("postgresql:///m?host=/run/pg&password=x"),
            "postgresql:///m?host=/run/pg");
  EXPECT_EQ(LocationWithoutPassword("postgresql://h/m/a@b"), "postgresql://h/m/a@b");

  // The test server trusts local connections, so any password opens it.
  const std::string location = "postgresql://postgres:s3cret@/" + db_.name() + "?" +
                               db_.location().substr(db_.location().find("host="));
  std::string error;
  auto store = CatalogStore::Open(location, CatalogStore::OpenMode::kCreate, &error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(store->Location().find("s3cret"), std::string::npos) << store->Location();
  EXPECT_NE(store->Location().find(db_.name()), std::string::npos);
  ComPtr<CatalogControl> control = MakeObject<CatalogControl>();
  ASSERT_HR(S_OK, control->OpenCatalog(Bstr::FromUtf8(location).Get()));
  Bstr shown;
  ASSERT_HR(S_OK, control->get_CatalogPath(shown.Out()));
  EXPECT_EQ(shown.Utf8().find("s3cret"), std::string::npos) << shown.Utf8();

  // Nor in an error: a database that does not exist.
  const std::string missing =
      "postgresql://postgres:s3cret@/no_such_catalogue?" + location.substr(location.find("host="));
  EXPECT_FALSE(CatalogStore::Open(missing, CatalogStore::OpenMode::kCreate, &error));
  EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
  EXPECT_NE(error.find("database no_such_catalogue"), std::string::npos) << error;
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

TEST_F(PostgresCatalogTest, AServerThatCannotBeReachedIsNamedWithTheReason) {
  std::string error;
  EXPECT_FALSE(CatalogStore::Open("postgresql:///music?host=/nonexistent/sonquix-socket",
                                  CatalogStore::OpenMode::kExisting, &error));
  EXPECT_EQ(error.rfind("cannot connect to the PostgreSQL server on socket folder "
                        "/nonexistent/sonquix-socket (port 5432), database music: ",
                        0),
            0u)
      << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_FALSE(CatalogStore::Open("postgresql://[::1", CatalogStore::OpenMode::kExisting, &error));
  EXPECT_EQ(error.rfind("cannot connect to ", 0), 0u) << error;
}

TEST_F(PostgresCatalogTest, LookupsFollowWhatAnotherConnectionWrites) {
  auto reader = Open();
  auto writer = Open();
  ASSERT_TRUE(reader && writer);
  ASSERT_TRUE(writer->AddDiscs({Disc("D-A", "Alpha", 1)}, nullptr));
  // The reader's index is read now, then kept up with the writer's discs.
  ASSERT_EQ(reader->NearestSignatures(MakeSignature(1), 0, 10).size(), 1u);
  ASSERT_TRUE(writer->AddDiscs({Disc("D-B", "Beta", 2), Disc("D-C", "Gamma", 3)}, nullptr));
  const auto added = reader->NearestSignatures(MakeSignature(1002), 0, 10);  // a ladder rung
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(reader->DiscById(added[0].disc_id)->identifier, "D-B");

  // A replaced disc: its old rungs answer no more, its new ones do.
  ASSERT_TRUE(writer->AddDiscs({Disc("D-B", "Beta again", 20)}, nullptr, /*replace=*/true));
  EXPECT_TRUE(reader->NearestSignatures(MakeSignature(2), 0, 10).empty());
  EXPECT_TRUE(reader->NearestSignatures(MakeSignature(1002), 0, 10).empty());
  const auto replaced = reader->NearestSignatures(MakeSignature(20), 0, 10);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(reader->DiscById(replaced[0].disc_id)->tracks[0].title, "Beta again");
  EXPECT_EQ(MatchWaveform(*reader, MakeSignature(3)).kind, 3);

  // The reader's own write comes in the same way, once.
  ASSERT_TRUE(reader->AddDiscs({Disc("D-D", "Delta", 4)}, nullptr));
  EXPECT_EQ(reader->NearestSignatures(MakeSignature(4), 0, 10).size(), 1u);
  EXPECT_EQ(reader->NearestSignaturesByScan(MakeSignature(4), 0, 10).size(), 1u);
  // And the writer, which never looked, reads all of it.
  EXPECT_EQ(writer->NearestSignatures(MakeSignature(1004), 0, 10).size(), 1u);
  EXPECT_EQ(reader->TakeFailure(), "");
}

TEST_F(PostgresCatalogTest, AReaderTooFarBehindToFollowReadsTheIndexAfresh) {
  auto reader = Open();
  auto writer = Open();
  ASSERT_TRUE(reader && writer);
  ASSERT_TRUE(writer->AddDiscs({Disc("D-A", "Alpha", 1), Disc("D-B", "Beta", 2)}, nullptr));
  ASSERT_EQ(reader->NearestSignatures(MakeSignature(1), 0, 10).size(), 1u);

  // D-A is replaced, then a thousand and more writes later so is D-B: that write forgets the
  // first replacement, which the reader never saw.
  ASSERT_TRUE(writer->AddDiscs({Disc("D-A", "Alpha again", 10)}, nullptr, /*replace=*/true));
  Value(
      "UPDATE meta SET value = (value::bigint + 1500)::text WHERE key = 'generation' "
      "RETURNING value");
  ASSERT_TRUE(writer->AddDiscs({Disc("D-B", "Beta again", 20)}, nullptr, /*replace=*/true));
  EXPECT_EQ(Value("SELECT count(*) FROM removed_discs"), "1");
  EXPECT_EQ(Value("SELECT value FROM meta WHERE key = 'removals_pruned_through'"), "503");

  EXPECT_TRUE(reader->NearestSignatures(MakeSignature(1), 0, 10).empty());
  EXPECT_TRUE(reader->NearestSignatures(MakeSignature(2), 0, 10).empty());
  for (const int seed : {10, 20}) {
    const auto found = reader->NearestSignatures(MakeSignature(seed), 0, 10);
    ASSERT_EQ(found.size(), 1u) << seed;
    EXPECT_NE(reader->DiscById(found[0].disc_id), nullptr) << seed;
  }
  EXPECT_EQ(reader->TakeFailure(), "");
}

TEST_F(PostgresCatalogTest, WritersAtOnceLoseNothingAndDuplicateNothing) {
  auto first = Open();
  auto second = Open();
  ASSERT_TRUE(first && second);
  // The same disc from two writers: one adds it, the other is refused in the usual words.
  std::string errors[2];
  bool added[2] = {false, false};
  {
    std::thread a([&] { added[0] = first->AddDiscs({Disc("D-X", "X", 1)}, &errors[0]); });
    std::thread b([&] { added[1] = second->AddDiscs({Disc("D-X", "X", 1)}, &errors[1]); });
    a.join();
    b.join();
  }
  EXPECT_NE(added[0], added[1]);
  EXPECT_EQ(errors[added[0] ? 1 : 0], "disc Artist - Album D-X (D-X) is already in the catalogue");
  // Different discs: every one arrives.
  {
    std::thread a([&] {
      for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(first->AddDiscs({Disc("D-F" + std::to_string(i), "F", 100 + i)}, nullptr));
      }
    });
    std::thread b([&] {
      for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(second->AddDiscs({Disc("D-S" + std::to_string(i), "S", 200 + i)}, nullptr));
      }
    });
    a.join();
    b.join();
  }
  const CatalogStats stats = first->Stats();
  EXPECT_EQ(stats.discs, 41);
  EXPECT_EQ(stats.tracks, 41);
  EXPECT_EQ(stats.signatures, 82);
  EXPECT_EQ(Value("SELECT value FROM meta WHERE key = 'generation'"),
            "41");  // the refusal wrote nothing
}

TEST_F(PostgresCatalogTest, ADiscAnotherProgramCommitsDuringAWriteIsRefusedInTheUsualWords) {
  auto writer = Open();
  ASSERT_TRUE(writer);
  // Another program inserts the disc without taking the write turn, and commits only once the
  // writer, past its checks, waits on that row.
  std::string error;
  const auto other = PgConnection::Connect(db_.location(), &error);
  ASSERT_TRUE(other) << error;
  ASSERT_TRUE(other->Exec("BEGIN").Ok());
  ASSERT_TRUE(other
                  ->Exec("INSERT INTO discs(identifier, album, artist, track_count) "
                         "VALUES ('D-X', 'Album D-X', 'Artist', 1)")
                  .Ok());
  bool added = true;
  std::thread write([&] { added = writer->AddDiscs({Disc("D-X", "X", 1)}, &error); });
  bool waiting = false;
  for (int poll = 0; poll < 2000 && !waiting; ++poll) {
    waiting = Value(
                  "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                  "AND wait_event_type = 'Lock'") != "0";
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(waiting);
  ASSERT_TRUE(other->Exec("COMMIT").Ok());
  write.join();
  // The unique key's violation sends the writer through its checks again, which name the disc.
  EXPECT_FALSE(added);
  EXPECT_EQ(error, "disc Artist - Album D-X (D-X) is already in the catalogue");
  EXPECT_EQ(Value("SELECT count(*) FROM tracks"), "0");
  EXPECT_EQ(Value("SELECT value FROM meta WHERE key = 'generation'"), "0");
}

TEST_F(PostgresCatalogTest, ReadsAndWritesCarryOnAfterTheServerEndedTheConnection) {
  auto store = Open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->AddDiscs({Disc("D-A", "Alpha", 1)}, nullptr));
  ASSERT_EQ(store->NearestSignatures(MakeSignature(1), 0, 10).size(), 1u);

  TerminateConnections();
  EXPECT_TRUE(store->DiscByIdentifier("D-A"));
  TerminateConnections();
  EXPECT_EQ(store->NearestSignatures(MakeSignature(1), 0, 10).size(), 1u);
  TerminateConnections();
  std::string error;
  EXPECT_TRUE(store->AddDiscs({Disc("D-B", "Beta", 2)}, &error)) << error;
  TerminateConnections();
  EXPECT_EQ(MatchText(*store, {.title = u"Beta", .artist = u"Artist"}).kind, 3);
  EXPECT_EQ(store->TakeFailure(), "");

  // A server that takes no connections any more: the read fails, says why, and the control
  // reports a failed lookup, not "not found".
  auto control = MakeObject<CatalogControl>();
  ASSERT_HR(S_OK, control->OpenCatalog(Bstr::FromUtf8(db_.location()).Get()));
  ComPtr<IUnknown> unknown;
  ASSERT_HR(S_OK, control->GetControlObject(kControlObjectEngine, unknown.Out()));
  const ComPtr<ILookupEngine> engine = unknown.As<ILookupEngine>();
  ASSERT_EQ(testing::PgServerSql("", "ALTER DATABASE " + db_.name() + " ALLOW_CONNECTIONS false"),
            "");
  TerminateConnections();
  EXPECT_FALSE(store->DiscByIdentifier("D-A"));
  const std::string why = store->TakeFailure();
  EXPECT_NE(why.find("lost the connection to the PostgreSQL server on socket folder"),
            std::string::npos)
      << why;
  EXPECT_NE(why.find("3 tries"), std::string::npos) << why;
  EXPECT_EQ(store->TakeFailure(), "");  // taken once
  EXPECT_FALSE(store->AddDiscs({Disc("D-C", "Gamma", 3)}, &error));
  EXPECT_NE(error.find("cannot reach"), std::string::npos) << error;
  ComPtr<IDiscInfo> disc;
  int32_t value = 0;
  EXPECT_HR(E_FAIL, engine->IdentifierLookup(Bstr(u"D-A").Get(), 0, &value, disc.Out()));
  EXPECT_NE(Utf16ToUtf8(TakeErrorDescription()).find("catalogue lookup failed"), std::string::npos);
  int32_t kind = 0;
  EXPECT_HR(E_FAIL, engine->WaveformLookup(Bstr(u"Wavelattice").Get(), Bstr(u"1.1").Get(),
                                           Bstr::FromUtf8(FormatSignature(MakeSignature(1))).Get(),
                                           0, &kind));
  EXPECT_EQ(kind, 1);

  // Back again: the same store and control answer.
  ASSERT_EQ(testing::PgServerSql("", "ALTER DATABASE " + db_.name() + " ALLOW_CONNECTIONS true"),
            "");
  EXPECT_TRUE(store->DiscByIdentifier("D-A"));
  EXPECT_HR(S_OK, engine->IdentifierLookup(Bstr(u"D-A").Get(), 0, &value, disc.Out()));
  EXPECT_TRUE(disc);
  EXPECT_EQ(store->Stats().discs, 2);
}

}  // namespace
}  // namespace pelk::catalog
