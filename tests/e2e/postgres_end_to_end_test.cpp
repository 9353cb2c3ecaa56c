// norvane-migrate --target postgresql end to end: the real command files (createdb, psql through
// cmdshell), engine and psqlODBC, into a private server this program starts, read back through
// libpq, the links read back with Jackcess.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/names.h"
#include "jackcess_support.h"
#include "platform/access/recordset.h"
#include "platform/error.h"
#include "platform/postgres/connection.h"
#include "support/private_postgres.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace fs = std::filesystem;
using platform::postgres::Connection;
using testing_support::SharedServer;
using testing_support::TempDir;
using tools_test::RunProgram;

namespace {

const fs::path kMigrate = NORVANE_MIGRATE;

// The key=value fields of a connect string, keys in upper case.
std::map<std::string, std::string> FieldsOf(const std::string& connect) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  while (start < connect.size()) {
    std::size_t end = connect.find(';', start);
    if (end == std::string::npos) end = connect.size();
    const std::string field = connect.substr(start, end - start);
    const std::size_t equals = field.find('=');
    if (!field.empty()) {
      std::string key = field.substr(0, equals);
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      fields[key] = equals == std::string::npos ? "" : field.substr(equals + 1);
    }
    start = end + 1;
  }
  return fields;
}

class PostgresEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { SharedServer().ExportPassword(); }

  fs::path Copy(const std::string& name) {
    fs::create_directories(dir.path() / "My Data");
    const fs::path access = dir.path() / "My Data" / name;
    fs::copy_file(fs::path(NORVANE_TEST_DATA) / name, access);
    return access;
  }
  // The server's options, the database named or left to its default.
  std::vector<std::string> Server(const std::string& database = "") const {
    const auto& s = SharedServer();
    std::vector<std::string> args = {
        "--target", "postgresql",    "--server", s.Get("NORVANE_PG_TCP_HOST"),
        "--port",   s.Get("PGPORT"), "--user",   s.Get("PGUSER")};
    if (!database.empty()) args.insert(args.end(), {"--database", database});
    return args;
  }
  tools_test::Outcome Migrate(const fs::path& access, const std::string& database,
                              std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--access", access.string()};
    for (const std::string& a : Server(database)) args.push_back(a);
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(kMigrate, args, dir.path());
  }
  static Connection To(const std::string& database) {
    return Connection(SharedServer().Address(false, database));
  }
  static std::string One(const std::string& database, const std::string& sql) {
    Connection db = To(database);
    const auto rows = db.Query(sql);
    if (rows.empty() || rows[0].empty()) return "(no row)";
    return rows[0][0].value_or("NULL");
  }
  static bool DatabaseExists(const std::string& name) {
    return One("postgres", "SELECT count(*) FROM pg_database WHERE datname = '" + name + "'") ==
           "1";
  }
  static void Drop(const std::string& name) {
    To("postgres").Execute("DROP DATABASE IF EXISTS \"" + name + "\"");
  }
  // "data_type(precision,scale)" or "data_type(length)" of a column.
  static std::string TypeOf(const std::string& database, const std::string& table,
                            const std::string& column) {
    return One(database,
               "SELECT data_type || coalesce('(' || character_maximum_length || ')', '') || "
               "CASE WHEN data_type = 'numeric' THEN '(' || numeric_precision || ',' || "
               "numeric_scale || ')' ELSE '' END FROM information_schema.columns WHERE "
               "table_name = '" +
                   table + "' AND column_name = '" + column + "'");
  }
  static std::string Constraints(const std::string& database, const std::string& kind) {
    return One(database,
               "SELECT count(*) FROM information_schema.table_constraints WHERE "
               "constraint_type = '" +
                   kind + "' AND table_schema = 'public'");
  }
  // The files under the test's folder that hold `text`.
  std::vector<std::string> FilesHolding(const std::string& text) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      if (bytes.find(text) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
  }

  TempDir dir{"norvane-pg-e2e"};
};

TEST_F(PostgresEndToEnd, nwind_arrives_with_its_types_keys_and_cascading_foreign_keys) {
  Drop("nwind");
  const fs::path access = Copy("nwind.mdb");
  const fs::path json = dir.path() / "report.json";
  // The database's name comes from the Access file's.
  const auto run =
      Migrate(access, "", {"--link", "--report-json", json.string(), "--keep-work-files"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Migration complete: everything checked out."), std::string::npos);
  ASSERT_TRUE(DatabaseExists("nwind")) << run.output;
  EXPECT_NE(run.output.find("Target: PostgreSQL database 'nwind' on server '" +
                            SharedServer().Get("NORVANE_PG_TCP_HOST") + "' port " +
                            SharedServer().Get("PGPORT")),
            std::string::npos)
      << run.output;

  EXPECT_EQ(One("nwind", "SELECT count(*) FROM \"Order_Details\""), "2155");
  EXPECT_EQ(One("nwind", "SELECT count(*) FROM \"Orders\""), "830");
  EXPECT_EQ(One("nwind", "SELECT count(*) FROM \"Customers\""), "91");
  EXPECT_EQ(TypeOf("nwind", "Products", "UnitPrice"), "numeric(19,4)");
  EXPECT_EQ(TypeOf("nwind", "Products", "Discontinued"), "boolean");
  EXPECT_EQ(TypeOf("nwind", "Orders", "OrderDate"), "timestamp without time zone");
  EXPECT_EQ(TypeOf("nwind", "Orders", "OrderID"), "integer");
  EXPECT_EQ(TypeOf("nwind", "Customers", "CompanyName"), "character varying(40)");
  EXPECT_EQ(TypeOf("nwind", "Employees", "Photo"), "bytea");
  EXPECT_EQ(TypeOf("nwind", "Employees", "Notes"), "text");

  // Every table with a primary index has its key; the relationships are foreign keys.
  EXPECT_EQ(Constraints("nwind", "PRIMARY KEY"), "9");
  EXPECT_EQ(Constraints("nwind", "FOREIGN KEY"), "7");
  EXPECT_EQ(One("nwind",
                "SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_index i JOIN "
                "pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) WHERE "
                "i.indisprimary AND i.indrelid = '\"Order_Details\"'::regclass"),
            "OrderID,ProductID");

  // In nwind.mdb Customers -> Orders cascades updates, Orders -> Order Details deletes.
  {
    Connection db = To("nwind");
    db.Execute("UPDATE \"Customers\" SET \"CustomerID\" = 'ZZZZZ' WHERE \"CustomerID\" = 'ALFKI'");
    EXPECT_EQ(One("nwind", "SELECT count(*) FROM \"Orders\" WHERE \"CustomerID\" = 'ZZZZZ'"), "6");
    EXPECT_EQ(One("nwind", "SELECT count(*) FROM \"Order_Details\" WHERE \"OrderID\" = 10248"),
              "3");
    db.Execute("DELETE FROM \"Orders\" WHERE \"OrderID\" = 10248");
    EXPECT_EQ(One("nwind", "SELECT count(*) FROM \"Order_Details\" WHERE \"OrderID\" = 10248"),
              "0");
    // Without a cascade the key is kept: the update and the delete are refused.
    EXPECT_THROW(db.Execute("UPDATE \"Orders\" SET \"OrderID\" = 1 WHERE \"OrderID\" = 10249"),
                 platform::Error);
    EXPECT_THROW(db.Execute("DELETE FROM \"Products\" WHERE \"ProductID\" = 11"), platform::Error);
  }

  // The work files are the Norvane ones, in the server's tools' words.
  const fs::path folder = access.parent_path();
  for (const char* name :
       {"sp.sql", "migrate.bat", "reload.bat", "reload1.sql", "reload2.sql", "reload.sql"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  const std::string reload1 = testing_support::ReadBytes(folder / "reload1.sql");
  // Each key was made with its table's indexes, before its link: the script holds none, and the
  // key is the constraint named as the index.
  EXPECT_EQ(reload1.find("primary key"), std::string::npos) << reload1;
  EXPECT_NE(reload1.find("call sp_ts_time();\r\n"), std::string::npos) << reload1;
  EXPECT_EQ(One("nwind",
                "SELECT string_agg(a.attname, ',' ORDER BY k.n) FROM pg_constraint c "
                "CROSS JOIN LATERAL unnest(c.conkey) WITH ORDINALITY AS k(attnum, n) "
                "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.attnum "
                "WHERE c.contype = 'p' AND c.conname = 'Order_Details_primarykey'"),
            "OrderID,ProductID");
  const std::string migrateBat = testing_support::ReadBytes(folder / "migrate.bat");
  EXPECT_NE(migrateBat.find("createdb -w -h "), std::string::npos) << migrateBat;
  EXPECT_NE(migrateBat.find(" -v ON_ERROR_STOP=1 -q -f sp.sql"), std::string::npos) << migrateBat;

  // The JSON report names the target; the password is in no file the run wrote.
  EXPECT_NE(testing_support::ReadBytes(json).find("\"target\":\"PostgreSQL database 'nwind'"),
            std::string::npos);
  EXPECT_EQ(FilesHolding(SharedServer().Password()), std::vector<std::string>{});
  Drop("nwind");
}

TEST_F(PostgresEndToEnd, modern_files_keep_every_row_and_their_exact_decimals) {
  for (const char* name : {"modern-dev-V2000.mdb", "modern-dev-V2010.accdb"}) {
    SCOPED_TRACE(name);
    const std::string database = std::string("modern_") + (name[12] == '0' ? "2000" : "2010");
    Drop(database);
    const fs::path access = Copy(name);
    const auto run = Migrate(access, database, {"--link"});
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(DatabaseExists(database)) << run.output;
    EXPECT_EQ(One(database,
                  "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'"),
              "5")
        << run.output;
    EXPECT_EQ(One(database, "SELECT count(*) FROM \"Aufträge\""), "180");
    EXPECT_EQ(One(database, "SELECT count(*) FROM \"Auftragspositionen\""), "360");
    EXPECT_EQ(TypeOf(database, "Auftragspositionen", "Preis"), "numeric(18,4)");
    EXPECT_EQ(TypeOf(database, "Aufträge", "Betrag"), "numeric(19,4)");
    EXPECT_EQ(TypeOf(database, "Aufträge", "Eilig"), "boolean");
    // Eighteen digits arrive as they are, not through a double: every value as Access holds it.
    std::string accessValues;
    {
      // The Access table keeps its rows under the prefix; its name is the link's now.
      const auto rows = platform::access::OpenTableRows(access.string(), "Old_Auftragspositionen",
                                                        {"Preis"}, std::chrono::seconds(60));
      for (std::vector<std::optional<std::string>> row; rows->Next(row);)
        accessValues += row[0].value_or("NULL") + ",";
    }
    EXPECT_EQ(One(database,
                  "SELECT string_agg(\"Preis\"::text || ',', '' ORDER BY "
                  "\"AuftragNr\", \"Pos\") FROM \"Auftragspositionen\""),
              accessValues);
    EXPECT_EQ(One(database, "SELECT max(\"Preis\")::text FROM \"Auftragspositionen\""),
              "12345678901234.1180");
    EXPECT_EQ(One(database,
                  "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE "
                  "conrelid = '\"Auftragspositionen\"'::regclass AND contype = 'f'"),
              "FOREIGN KEY (\"AuftragNr\") REFERENCES \"Aufträge\"(\"AuftragNr\") ON DELETE "
              "CASCADE");
    EXPECT_EQ(Constraints(database, "FOREIGN KEY"), "2");
    EXPECT_EQ(FilesHolding(SharedServer().Password()), std::vector<std::string>{});
    Drop(database);
  }
}

TEST_F(PostgresEndToEnd, jackcess_reads_each_link_keyed_and_pointing_at_the_server) {
  if (!jackcess_test::WhyUnavailable().empty())
    GTEST_SKIP() << "Jackcess cannot run: " << jackcess_test::WhyUnavailable();
  const auto& server = SharedServer();
  for (const char* name : {"nwind.mdb", "modern-dev-V2000.mdb", "modern-dev-V2010.accdb"}) {
    SCOPED_TRACE(name);
    const std::string database = "links";
    Drop(database);
    const fs::path access = Copy(name);
    const auto run = Migrate(access, database, {"--link"});
    ASSERT_EQ(run.status, 0) << run.output;
    const jackcess_test::Dump dump = jackcess_test::ReadWithJackcess(access);

    EXPECT_EQ(std::to_string(dump.links.size()),
              One(database,
                  "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'"))
        << run.output;
    int keyed = 0;
    for (const auto& [link, target] : dump.links) {
      SCOPED_TRACE(link);
      const auto fields = FieldsOf(target.connect);
      EXPECT_EQ(fields.count("PWD") + fields.count("PASSWORD"), 0u) << target.connect;
      std::string upper = target.connect;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(upper.find("PWD"), std::string::npos) << target.connect;
      EXPECT_EQ(target.connect.find(server.Password()), std::string::npos);
      EXPECT_EQ(fields.count("DRIVER") != 0 ? fields.at("DRIVER") : "", "{PostgreSQL Unicode}");
      EXPECT_EQ(fields.count("SERVER") != 0 ? fields.at("SERVER") : "",
                server.Get("NORVANE_PG_TCP_HOST"));
      EXPECT_EQ(fields.count("PORT") != 0 ? fields.at("PORT") : "", server.Get("PGPORT"));
      EXPECT_EQ(fields.count("DATABASE") != 0 ? fields.at("DATABASE") : "", database);
      EXPECT_EQ(fields.count("UID") != 0 ? fields.at("UID") : "", server.Get("PGUSER"));
      EXPECT_EQ(target.foreignName, engine::TargetNameOf(link));
      EXPECT_EQ(One(database,
                    "SELECT count(*) FROM information_schema.tables WHERE "
                    "table_schema = 'public' AND table_name = '" +
                        target.foreignName + "'"),
                "1");

      // The link's first index is the table's primary key, its columns in key order.
      const std::string key =
          One(database,
              "SELECT coalesce(string_agg(a.attname, ',' ORDER BY array_position(i.indkey::int2[], "
              "a.attnum)), '') FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND "
              "a.attnum = ANY(i.indkey) WHERE i.indisprimary AND i.indrelid = '\"" +
                  target.foreignName + "\"'::regclass");
      const auto indexes = dump.indexes.find(link);
      if (key.empty()) {
        EXPECT_TRUE(indexes == dump.indexes.end() || !indexes->second.front().primary);
        continue;
      }
      if (indexes == dump.indexes.end()) {
        ADD_FAILURE() << "the link has no index; the table's key is " << key;
        continue;
      }
      const jackcess_test::Index& first = indexes->second.front();
      std::string columns;
      for (const std::string& c : first.columns) columns += (columns.empty() ? "" : ",") + c;
      EXPECT_EQ(columns, key) << first.name;
      EXPECT_TRUE(first.primary) << first.name;
      EXPECT_TRUE(first.unique) << first.name;
      ++keyed;
    }
    EXPECT_GT(keyed, 0);
    Drop(database);
  }
}

TEST_F(PostgresEndToEnd, edge_values_arrive_exactly_and_a_second_run_needs_overwrite) {
  Drop("edge");
  const fs::path access = Copy("edge-jet4.mdb");
  auto run = Migrate(access, "edge");
  EXPECT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(DatabaseExists("edge")) << run.output;
  // Times of day on 1899-12-30 became time columns; a column with a later date stayed.
  EXPECT_EQ(TypeOf("edge", "Orders", "ShipTime"), "time without time zone");
  EXPECT_EQ(TypeOf("edge", "Shifts", "EndTime"), "timestamp without time zone");
  EXPECT_EQ(One("edge", "SELECT \"ShipTime\"::text FROM \"Orders\" WHERE \"OrderID\" = 2"),
            "07:13:17");
  EXPECT_EQ(One("edge",
                "SELECT \"Freight\"::text || ' ' || \"Rate\"::text FROM \"Orders\" WHERE "
                "\"OrderID\" = 1"),
            "0.0001 123456789012.123456");
  EXPECT_EQ(TypeOf("edge", "Orders", "Freight"), "numeric(19,4)");
  EXPECT_EQ(TypeOf("edge", "Orders", "Rate"), "numeric(18,6)");

  // The database exists: refused without --overwrite, and nothing in it changes.
  To("edge").Execute("CREATE TABLE kept_mark (n integer)");
  run = Migrate(access, "edge");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(
      run.output.find("PostgreSQL database 'edge' on server '" +
                      SharedServer().Get("NORVANE_PG_TCP_HOST") + "' port " +
                      SharedServer().Get("PGPORT") + " as user '" + SharedServer().Get("PGUSER") +
                      "' already exists and is kept: give --overwrite to replace it."),
      std::string::npos)
      << run.output;
  EXPECT_EQ(One("edge", "SELECT count(*) FROM pg_tables WHERE tablename = 'kept_mark'"), "1");

  // With --overwrite it is made anew.
  run = Migrate(access, "edge", {"--overwrite"});
  EXPECT_NE(run.output.find("already exists and is replaced (--overwrite)."), std::string::npos)
      << run.output;
  EXPECT_EQ(One("edge", "SELECT count(*) FROM pg_tables WHERE tablename = 'kept_mark'"), "0");
  EXPECT_EQ(One("edge", "SELECT count(*) FROM \"Orders\""), "120") << run.output;
  Drop("edge");
}

TEST_F(PostgresEndToEnd, restore_puts_the_access_file_back_and_drops_the_database) {
  Drop("restored");
  const fs::path access = Copy("nwind.mdb");
  const std::string before = testing_support::ReadBytes(access);
  auto run = Migrate(access, "restored", {"--link"});
  ASSERT_TRUE(DatabaseExists("restored")) << run.output;
  ASSERT_TRUE(fs::exists(access.string() + ".norvane-undo")) << run.output;
  EXPECT_NE(testing_support::ReadBytes(access), before);

  // A row changed since the migration: a separate consent.
  To("restored")
      .Execute(
          "UPDATE \"Shippers\" SET \"CompanyName\" = 'Changed' WHERE "
          "\"ShipperID\" = 1");
  run = RunProgram(kMigrate, {"--restore", access.string()}, dir.path());
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("changed: Shippers"), std::string::npos) << run.output;
  EXPECT_TRUE(DatabaseExists("restored"));

  // Another session on it: refused, nothing changed.
  {
    Connection holder = To("restored");
    run = RunProgram(kMigrate, {"--restore", access.string(), "--discard-changes"}, dir.path());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("is in use by another program"), std::string::npos) << run.output;
    EXPECT_TRUE(DatabaseExists("restored"));
  }

  run = RunProgram(kMigrate, {"--restore", access.string(), "--discard-changes"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(DatabaseExists("restored"));
  EXPECT_EQ(testing_support::ReadBytes(access), before);
  EXPECT_FALSE(fs::exists(access.string() + ".norvane-undo"));
  EXPECT_EQ(FilesHolding(SharedServer().Password()), std::vector<std::string>{});
}

TEST_F(PostgresEndToEnd, options_refuse_a_password_and_what_belongs_to_the_other_target) {
  const fs::path access = Copy("nwind.mdb");
  auto run = RunProgram(kMigrate,
                        {"--access", access.string(), "--target", "postgresql", "--server",
                         "postgresql://ann:secret@db1/Sales"},
                        dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("PGPASSWORD or ~/.pgpass"), std::string::npos) << run.output;
  run = RunProgram(kMigrate, {"--access", access.string(), "--server", "db1"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("go with --target postgresql"), std::string::npos) << run.output;
  run = RunProgram(kMigrate,
                   {"--access", access.string(), "--target", "postgresql", "--ivex", "x.exe"},
                   dir.path());
  EXPECT_EQ(run.status, 2);
  // The dry run names the target and writes the server's command lines.
  run = RunProgram(kMigrate,
                   {"--access", access.string(), "--target", "postgresql", "--server",
                    "postgresql://ann@db1:6543/Sales", "--dry-run"},
                   dir.path());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Target: the PostgreSQL database 'Sales' on server 'db1' port 6543 "
                            "as user 'ann'."),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("[ODBC;Driver={PostgreSQL Unicode};Server=db1;Port=6543;Database="
                            "Sales;Uid=ann;BoolsAsChar=0;].[Order_Details]"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\"Orders\" (\"OrderID\") on delete cascade;"), std::string::npos)
      << run.output;
}

}  // namespace
