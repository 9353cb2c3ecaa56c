// norvane-migrate's flow over the in-memory engine: options, refusals, exit status, work files.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "engine/table_progress.h"
#include "engine/work_files.h"
#include "fakes/fake_dao.h"
#include "fakes/fake_services.h"
#include "fakes/recording_view.h"
#include "migrate/console_batch.h"
#include "migrate/console_job.h"
#include "migrate/console_view.h"
#include "migrate/report_file.h"
#include "migrate/report_json.h"
#include "platform/run_lock.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace testing_support;
using console::ConsoleOptions;

namespace {

class ScriptedVerifier : public reporting::MigrationVerifier {
 public:
  void BeforeRun(const MigrationSettings&) override { ++before; }
  int before = 0;
  std::vector<reporting::TableReport> Verify(const MigrationSettings& settings,
                                             const std::string& connection) override {
    seenConnection = connection;
    seenWorkFolder = settings.WorkFolder;
    return tables;
  }
  std::string KeysOfRowsBreaking(const std::string&, const std::string&,
                                 const std::string&) override {
    return "";
  }
  std::vector<reporting::TableReport> tables;
  std::string seenConnection, seenWorkFolder;
};

reporting::TableReport GoodTable(const std::string& name) {
  reporting::TableReport t;
  t.accessName = t.targetName = name;
  t.accessRows = t.targetRows = 3;
  t.checksumsEqual = true;
  return t;
}

class ConsoleJobTest : public ::testing::Test {
 protected:
  ConsoleJobTest() {
    fs::create_directories(dir.path() / "My Data");
    fs::create_directories(dir.path() / "tools");
    access = dir.path() / "My Data" / "Sales.mdb";
    WriteBytes(access, "mdb");
    WriteBytes(dir.path() / "tools" / "ivex.exe", "");
    engine->AddAccessFile(platform::paths::ToWindows(access)).AddTable("Customers");
    engine->AddDataSource(
        "Driver=Norvane;Database=" + (dir.path() / "My Data" / "Sales.db").string(),
        "Driver=Norvane;Database=/x");
    options.access = access.string();
    options.ivex = (dir.path() / "tools" / "ivex.exe").string();
    verifier.tables = {GoodTable("Customers")};
    // reload.bat joins the two scripts into reload.sql.
    commands.onStart = [this](const std::string& path) {
      if (path.ends_with("reload.bat")) WriteBytes(dir.path() / "My Data" / "reload.sql", "");
    };
  }

  int Run() {
    console::ConsoleServices services{out,
                                      split ? err : out,
                                      false,
                                      commands,
                                      [this](dao::DataSourceChooser& chooser) {
                                        engine->SetChooser(&chooser);
                                        return engine;
                                      },
                                      "",
                                      verifier,
                                      [this] { return std::exchange(toolErrors, {}); },
                                      probe,
                                      [](const std::string& connection) {
                                        const auto at = connection.find("Database=");
                                        return at == std::string::npos ? std::string()
                                                                       : connection.substr(at + 9);
                                      },
                                      nullptr,
                                      connectionRefusal};
    return console::RunConsoleJob(options, settings, services);
  }
  bool Work(const char* name) const { return fs::exists(dir.path() / "My Data" / name); }

  TempDir dir;
  fs::path access;
  fs::path Db(const char* ending = "") const {
    return dir.path() / "My Data" / (std::string("Sales.db") + ending);
  }

  std::shared_ptr<fakes::FakeEngine> engine = std::make_shared<fakes::FakeEngine>();
  target::LinkedTablesProbe probe;
  FakeCommands commands;
  ScriptedVerifier verifier;
  std::vector<std::string> toolErrors;
  std::ostringstream out, err;
  bool split = false;  // errors in `err`; otherwise everything in `out`
  std::function<std::string(const std::string&, const std::string&)> connectionRefusal;
  MigrationSettings settings;
  ConsoleOptions options;
};

}  // namespace

TEST(ParseConsoleOptions, reads_every_option_and_refuses_mistakes) {
  const ConsoleOptions o = console::ParseConsoleOptions(
      {"--access", "a.mdb", "--link", "--prefix", "X_", "--dsn", "Sales", "--overwrite",
       "--keep-work-files", "--ivex", "/t/ivexw.exe"});
  EXPECT_EQ(o.access, "a.mdb");
  EXPECT_TRUE(o.link && o.overwrite && o.keepWorkFiles);
  EXPECT_EQ(o.prefix, "X_");
  EXPECT_EQ(o.dsn, "Sales");
  EXPECT_EQ(o.ivex, "/t/ivexw.exe");
  EXPECT_THROW(console::ParseConsoleOptions({}), std::invalid_argument);
  EXPECT_THROW(console::ParseConsoleOptions({"--access"}), std::invalid_argument);
  EXPECT_THROW(console::ParseConsoleOptions({"--access", "a", "--bogus"}), std::invalid_argument);
  EXPECT_THROW(console::ParseConsoleOptions({"--access", "a", "--dsn", "x", "--connect", "ODBC;"}),
               std::invalid_argument);
  EXPECT_THROW(console::ParseConsoleOptions({"--access", "a", "--connect", "DSN=x"}),
               std::invalid_argument);
  EXPECT_TRUE(console::ParseConsoleOptions({"--help"}).help);
}

TEST_F(ConsoleJobTest, a_clean_run_creates_migrates_reports_and_removes_the_work_files) {
  EXPECT_EQ(Run(), 0) << out.str();
  EXPECT_EQ(commands.started.size(), 2u);
  EXPECT_NE(commands.started[0].find("My Dat~1\\migrate.bat"), std::string::npos);
  EXPECT_NE(commands.started[1].find("reload.bat"), std::string::npos);
  EXPECT_EQ(verifier.seenConnection,
            "Driver=Norvane;Database=" + (dir.path() / "My Data" / "Sales.db").string());
  for (const char* name : engine::kWorkFileNames) EXPECT_FALSE(Work(name)) << name;
  EXPECT_NE(out.str().find("everything checked out"), std::string::npos);
  EXPECT_NE(out.str().find("\nODBC source: Driver=Norvane;Database=/x\n"), std::string::npos)
      << out.str();  // whole: the console has no box that cuts it
  EXPECT_EQ(settings.LinkTablesFlag, 0);
}

TEST_F(ConsoleJobTest, keep_work_files_leaves_them_and_link_sets_the_prefix) {
  options.keepWorkFiles = true;
  options.link = true;
  options.prefix = "Arch_";
  EXPECT_EQ(Run(), 0) << out.str();
  EXPECT_EQ(settings.TablePrefix, "Arch_");
  for (const char* name : {"reload1.sql", "reload2.sql", "reload.bat", "migrate.bat", "sp.sql"})
    EXPECT_TRUE(Work(name)) << name;
}

TEST_F(ConsoleJobTest, a_table_that_does_not_check_out_or_a_tool_error_fails_the_exit_status) {
  verifier.tables[0].targetRows = 2;
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(out.str().find("<- check"), std::string::npos);
  verifier.tables[0].targetRows = 3;
  toolErrors = {"Error at line 4: no such table"};
  out.str("");
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(out.str().find("no such table"), std::string::npos);
}

TEST_F(ConsoleJobTest, refusals_end_before_anything_is_written) {
  options.link = true;
  options.prefix = "  ";
  EXPECT_EQ(Run(), 2);
  EXPECT_NE(out.str().find("--prefix must not be blank."), std::string::npos);
  options.prefix = "Old_";
  options.ivex = (dir.path() / "tools" / "vorlin.exe").string();
  EXPECT_EQ(Run(), 2);
  options.ivex = (dir.path() / "tools" / "IVEXW.EXE").string();  // a valid name, but not there
  EXPECT_EQ(Run(), 2);
  options.ivex = (dir.path() / "tools" / "ivex.exe").string();
  options.access = (dir.path() / "none.mdb").string();
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(commands.started.empty());
  EXPECT_FALSE(Work("migrate.bat"));
}

TEST_F(ConsoleJobTest, an_existing_database_without_overwrite_stops_with_the_question_answered_no) {
  WriteBytes(dir.path() / "My Data" / "Sales.db", "keep me");
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(out.str().find("The Norvane file " + Db().string() +
                           " already exists and is kept: give --overwrite to replace it"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find("click"), std::string::npos) << out.str();  // not the page's words
  EXPECT_EQ(ReadBytes(dir.path() / "My Data" / "Sales.db"), "keep me");
  EXPECT_TRUE(commands.started.empty());
  options.overwrite = true;
  EXPECT_EQ(Run(), 0) << out.str();
  EXPECT_FALSE(
      fs::exists(dir.path() / "My Data" / "Sales.db"));  // deleted; the fake tools make none
}

TEST_F(ConsoleJobTest, a_file_the_check_cannot_open_stops_before_anything_is_created) {
  engine->File(platform::paths::ToWindows(access)).openElsewhere = true;
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(out.str().find("- Stop: "), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Nothing was changed."), std::string::npos) << out.str();
  EXPECT_TRUE(commands.started.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "My Data"), {}), 1);  // Sales.mdb
}

TEST_F(ConsoleJobTest, a_file_another_program_opened_shared_fails_the_run_and_leaves_no_database) {
  // The check reads it; the run's exclusive open is refused after "Create DB".
  engine->File(platform::paths::ToWindows(access)).sharedOpens = 1;
  commands.onStart = [&](const std::string& path) {
    if (path.ends_with("migrate.bat")) WriteBytes(Db(), "new, empty");
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(out.str().find("There is an error opening the database in exclusive mode."),
            std::string::npos);
  EXPECT_EQ(commands.started.size(), 1u);  // migrate.bat only
  EXPECT_FALSE(fs::exists(Db())) << "the database made for a run that never started is removed";
  EXPECT_FALSE(Work("reload1.sql"));
}

TEST_F(ConsoleJobTest, a_database_the_links_use_is_replaced_only_with_its_own_flag) {
  WriteBytes(Db(), "live rows");
  WriteBytes(Db("-journal"), "its journal");
  std::vector<std::string> asked;
  probe = [&](const std::string& accessFile, const std::string& database) {
    asked = {accessFile, database};
    return std::vector<std::string>{"Customers", "Orders"};
  };
  options.overwrite = true;
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(asked, (std::vector<std::string>{access.string(), Db().string()}));
  EXPECT_NE(out.str().find("linked tables use this Norvane database (Customers, Orders)"),
            std::string::npos);
  EXPECT_NE(out.str().find("It is kept: give --replace-linked-database to replace it."),
            std::string::npos);
  EXPECT_EQ(out.str().find("Replace it anyway?"), std::string::npos) << out.str();
  EXPECT_EQ(ReadBytes(Db()), "live rows");
  EXPECT_EQ(ReadBytes(Db("-journal")), "its journal");
  EXPECT_TRUE(commands.started.empty());
  EXPECT_FALSE(Work("migrate.bat"));  // the failed run removes what it wrote

  options.replaceLinkedDatabase = true;
  EXPECT_EQ(Run(), 0) << out.str();
  EXPECT_FALSE(fs::exists(Db()));
  EXPECT_FALSE(fs::exists(Db("-journal")));  // never replayed into the new database
}

TEST_F(ConsoleJobTest, side_files_left_without_their_database_are_removed_before_it_is_created) {
  WriteBytes(Db("-journal"), "a killed run's journal");
  WriteBytes(Db("-wal"), "wal");
  bool sideFilesAtStart = true;
  commands.onStart = [&](const std::string& path) {
    if (path.ends_with("migrate.bat"))
      sideFilesAtStart = fs::exists(Db("-journal")) || fs::exists(Db("-wal"));
    if (path.ends_with("reload.bat")) WriteBytes(dir.path() / "My Data" / "reload.sql", "");
  };
  EXPECT_EQ(Run(), 0) << out.str();
  EXPECT_FALSE(sideFilesAtStart);
}

TEST_F(ConsoleJobTest, a_second_run_of_the_same_file_or_database_is_refused) {
  for (const fs::path& held : {access, Db()}) {
    platform::RunLock first(held.string());
    out.str("");
    EXPECT_EQ(Run(), 1) << held;
    EXPECT_NE(out.str().find("Another migration run is using '" + held.string() + "'"),
              std::string::npos)
        << out.str();
    EXPECT_TRUE(commands.started.empty());
    EXPECT_FALSE(Work("migrate.bat"));
  }
  EXPECT_EQ(Run(), 0) << out.str();  // the locks went with their holders
  EXPECT_FALSE(fs::exists(platform::RunLock::LockFileFor(access.string())));

  // A link planted under a lock file's name is refused, never followed.
  const fs::path victim = dir.path() / "victim";
  WriteBytes(victim, "victim");
  fs::create_symlink(victim, platform::RunLock::LockFileFor(Db().string()));
  out.str("");
  EXPECT_EQ(Run(), 1) << out.str();
  EXPECT_NE(out.str().find("' is a symbolic link, which is never followed"), std::string::npos)
      << out.str();
  EXPECT_EQ(testing_support::ReadBytes(victim), "victim");
  EXPECT_FALSE(Work("migrate.bat"));
}

TEST_F(ConsoleJobTest,
       a_connected_database_another_run_uses_is_refused_and_our_own_is_no_conflict) {
  const fs::path other = dir.path() / "My Data" / "Other.db";
  options.connect = "ODBC;Driver=Norvane;Database=" + other.string();
  {
    platform::RunLock first(other.string());
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(out.str().find("Another migration run is using '" + other.string() + "'"),
              std::string::npos)
        << out.str();
    EXPECT_TRUE(commands.started.empty());
  }
  // Named again, the database "Create DB" makes is locked once.
  options.connect = "ODBC;Driver=Norvane;Database=" + Db().string();
  out.str("");
  EXPECT_EQ(Run(), 0) << out.str();
  EXPECT_FALSE(fs::exists(platform::RunLock::LockFileFor(other.string())));
}

TEST_F(ConsoleJobTest, names_that_cannot_stand_in_a_command_file_are_refused_before_anything) {
  for (const char* folder : {"x\nZ:", "q\"uote", "a&b", "100%"}) {
    fs::create_directories(dir.path() / folder);
    const fs::path hostile = dir.path() / folder / "nwind.mdb";
    WriteBytes(hostile, "mdb");
    options.access = hostile.string();
    out.str("");
    EXPECT_EQ(Run(), 1) << folder;  // stopped by the check
    EXPECT_NE(out.str().find("cannot be written into a command file"), std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("Nothing was changed."), std::string::npos) << out.str();
    EXPECT_TRUE(fs::is_empty(dir.path() / folder) ||
                std::distance(fs::directory_iterator(dir.path() / folder), {}) == 1);
  }
  EXPECT_TRUE(commands.started.empty());
}

TEST_F(ConsoleJobTest, a_failed_migrate_bat_leaves_no_work_files_and_no_database) {
  commands.onStart = [&](const std::string&) { WriteBytes(Db(), ""); };
  commands.exitStatus = 1;
  EXPECT_EQ(Run(), 1);
  for (const char* name : engine::kWorkFileNames) EXPECT_FALSE(Work(name)) << name;
  EXPECT_FALSE(fs::exists(Db()));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "My Data"), {}), 1);  // Sales.mdb
}

TEST_F(ConsoleJobTest, a_folder_or_an_overlong_path_is_named_as_such) {
  options.access = (dir.path() / "My Data").string();
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(out.str().find("is a folder, not a file"), std::string::npos) << out.str();
  out.str("");
  options.access = (dir.path() / std::string(300, 'n')).string() + ".mdb";
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(out.str().find("is too long"), std::string::npos) << out.str();
}

TEST(ConsoleView, plain_status_lines_off_a_terminal_and_a_bar_on_one) {
  std::ostringstream plain;
  console::ConsoleView view(plain, false);
  view.SetStatusText("Transferring Orders table ...");
  view.SetProgressVisible(true);
  view.SetProgress(42);
  EXPECT_EQ(plain.str(), "Transferring Orders table ...\n");
  std::ostringstream tty;
  console::ConsoleView bar(tty, true);
  bar.SetProgressVisible(true);
  bar.SetProgress(50);
  bar.SetStatusText("Linking Orders table to Access ...");
  EXPECT_NE(tty.str().find("[###############               ]  50% Linking Orders"),
            std::string::npos);
}

TEST(ConsoleView, a_long_tables_rows_update_the_bar_in_place_or_come_as_rare_plain_lines) {
  using namespace std::chrono;
  steady_clock::time_point now{};
  const auto clock = [&now] { return now; };

  std::ostringstream tty;
  console::ConsoleView bar(tty, true, clock);
  bar.SetProgressVisible(true);
  bar.SetStatusText("Transferring Orders table ...");
  const std::size_t drawn = tty.str().size();
  bar.SetRowProgress("Orders", 1000, 500000);
  now += milliseconds(100);
  bar.SetRowProgress("Orders", 30000, 500000);
  EXPECT_EQ(tty.str().size(), drawn);  // not four times a second yet
  now += milliseconds(200);
  bar.SetRowProgress("Orders", 100000, 500000);
  const std::string line = tty.str().substr(drawn);
  EXPECT_EQ(line.rfind('\r'), 0u);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find(" 0% Orders 100k/500k rows 330k/s 1s left\x1b[K"), std::string::npos) << line;
  now += milliseconds(10);
  bar.SetRowProgress("Orders", 500000, 500000);  // the last rows are always shown
  EXPECT_NE(tty.str().find("Orders 500k/500k rows 1.6M/s\x1b[K"), std::string::npos);
  bar.SetStatusText("Creating Index on table Orders ...");
  EXPECT_EQ(tty.str().find("rows", tty.str().rfind('\r')), std::string::npos);

  std::ostringstream pipe;
  console::ConsoleView plain(pipe, false, clock);
  plain.SetStatusText("Transferring BigTable table ...");
  plain.SetProgressVisible(true);
  for (int i = 1; i <= 25; ++i) {
    now += seconds(1);
    plain.SetRowProgress("BigTable", static_cast<std::uint64_t>(i) * 40000, 0);
  }
  EXPECT_EQ(pipe.str(),
            "Transferring BigTable table ...\n"
            "  BigTable: 440000 rows, 40000 rows/s\n"
            "  BigTable: 840000 rows, 40000 rows/s\n");
}

TEST(TableProgress, moves_the_bar_within_the_table_and_leaves_its_ending_value_to_the_walk) {
  fakes::RecordingView view;
  engine::TableProgress rows(view, "Orders", 30, 55);
  for (std::uint64_t done = 0; done <= 1000; done += 10) rows.Rows(done, 1000);
  ASSERT_FALSE(view.progressValues.empty());
  EXPECT_GT(view.progressValues.front(), 30.0f);
  EXPECT_LT(view.progressValues.back(), 55.0f);
  EXPECT_GE(view.progressValues.size(), 40u);  // about every half percent
  EXPECT_LE(view.progressValues.size(), 50u);
  for (std::size_t i = 1; i < view.progressValues.size(); ++i)
    EXPECT_GT(view.progressValues[i], view.progressValues[i - 1]);
  // Rows past what the definition said, or with no count at all, never move it beyond the table.
  rows.Rows(5000, 1000);
  rows.Rows(10, 0);
  EXPECT_LT(view.progressValues.back(), 55.0f);
}

TEST(ReportJson, escapes_text_and_nests_checks_tables_and_failures) {
  EXPECT_EQ(console::JsonString("a\"b\\c\n\x01 Größe"), "\"a\\\"b\\\\c\\u000a\\u0001 Größe\"");
  EXPECT_EQ(console::JsonString(std::string("bad \xff byte")), "\"bad \\ufffd byte\"");

  console::JobRecord job;
  job.accessFile = "Z:\\data\\Sales.mdb";
  job.status = 1;
  job.checks = engine::PreflightResult{};
  job.checks->findings.push_back(
      {engine::FindingKind::OrphanRows, false, "2 rows have no parent", {"555", "556"}});
  job.report = reporting::MigrationReport{};
  job.report->tables.push_back(GoodTable("Customers"));
  job.report->tables.back().linkColumns = {"ID Long Integer", "At Text"};
  job.report->tables.back().linkTypesDiffer = {"At: Date/Time in Access, time on Norvane, ..."};
  job.report->properties.push_back({"Customers", {"defaults (ID)"}, {"rule of X"}});
  job.report->runFailures.push_back({"Transferring Orders", 3146, "ODBC--call failed."});
  job.report->accessFormat = "Access file format: Jet 3 (Access 97): read; link-back supported";
  EXPECT_EQ(
      console::ReportJson({job}, 1),
      "{\"report\":\"norvane-migrate\",\"files\":[{\"file\":\"Z:\\\\data\\\\Sales.mdb\","
      "\"status\":1,\"ok\":false,"
      "\"checks\":[{\"kind\":\"orphan-rows\",\"stops\":false,\"text\":\"2 rows have no "
      "parent\",\"keys\":[\"555\",\"556\"]}],"
      "\"tables\":[{\"access\":\"Customers\",\"target\":\"Customers\",\"accessRows\":3,"
      "\"targetRows\":3,\"valuesEqual\":true,\"valuesNote\":\"\",\"indexesExpected\":0,"
      "\"indexesCreated\":0,\"primaryKeyExpected\":false,\"primaryKeyPresent\":false,"
      "\"foreignKeysExpected\":0,\"foreignKeysPresent\":0,\"timeColumns\":[],"
      "\"linkExpected\":false,\"linked\":false,\"linkReadOnly\":false,"
      "\"linkColumns\":[\"ID Long Integer\",\"At Text\"],"
      "\"linkTypesDiffer\":[\"At: Date/Time in Access, time on Norvane, ...\"],"
      "\"linkWarnings\":[],\"ok\":true}],"
      "\"properties\":[{\"table\":\"Customers\",\"carried\":[\"defaults (ID)\"],"
      "\"notCarried\":[\"rule of X\"]}],"
      "\"runFailures\":[{\"step\":\"Transferring Orders\",\"number\":3146,"
      "\"description\":\"ODBC--call failed.\"}],\"toolErrors\":[],\"verifyError\":\"\","
      "\"accessFormat\":\"Access file format: Jet 3 (Access 97): read; link-back supported\"}],"
      "\"status\":1}\n");
}

TEST(ReportFile, knows_a_whole_report_of_its_own_and_nothing_else) {
  console::JobRecord job;
  job.accessFile = "Z:\\data\\Sales.mdb";
  job.report = reporting::MigrationReport{};
  job.report->tables.push_back(GoodTable("Customers"));
  const std::string report = console::ReportJson({job}, 0);
  EXPECT_TRUE(console::IsOurReport(report));
  for (std::size_t cut = 0; cut < report.size(); ++cut)
    EXPECT_FALSE(console::IsOurReport(report.substr(0, cut))) << cut;
  // One of an earlier version, before the first key marked it.
  EXPECT_TRUE(console::IsOurReport("{\"files\":[{\"file\":\"a.mdb\"}],\"status\":2}\n"));
  EXPECT_FALSE(console::IsOurReport("{\"files\":[],\"status\":\"x\"}\n"));
  EXPECT_FALSE(console::IsOurReport("{\"other\":1}\n"));
  EXPECT_FALSE(console::IsOurReport("Standard Jet DB"));
}

TEST(ParseConsoleOptions, takes_several_access_files_and_the_safety_options) {
  const auto o = console::ParseConsoleOptions({"--access", "a.mdb", "--access", "b.mdb", "--check",
                                               "--dry-run", "--report-json", "r.json"});
  EXPECT_EQ(o.access, "a.mdb");
  EXPECT_EQ(o.accessFiles, (std::vector<std::string>{"a.mdb", "b.mdb"}));
  EXPECT_TRUE(o.check);
  EXPECT_TRUE(o.dryRun);
  EXPECT_EQ(o.reportJson, "r.json");
  const auto r = console::ParseConsoleOptions({"--restore", "x.mdb"});  // needs no --access
  EXPECT_EQ(r.restore, "x.mdb");
}

TEST(ParseConsoleOptions, takes_the_postgresql_target_by_parts_or_by_uri) {
  ConsoleOptions o = console::ParseConsoleOptions({"--access", "a.mdb", "--target", "postgresql",
                                                   "--server", "db1", "--port", "5433",
                                                   "--database", "Sales", "--user", "ann"});
  EXPECT_TRUE(o.postgres);
  EXPECT_EQ(o.server + "|" + o.port + "|" + o.database + "|" + o.user, "db1|5433|Sales|ann");
  o = console::ParseConsoleOptions({"--access", "a.mdb", "--target=postgresql",
                                    "--server=postgresql://ann@db1:5432/Sales", "--user", "ann"});
  EXPECT_EQ(o.server + "|" + o.port + "|" + o.database + "|" + o.user, "db1|5432|Sales|ann");
  EXPECT_FALSE(console::ParseConsoleOptions({"--access", "a.mdb"}).postgres);

  const auto refusal = [](std::vector<std::string> args) {
    try {
      console::ParseConsoleOptions(args);
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("(accepted)");
  };
  EXPECT_NE(refusal({"--access", "a", "--target", "postgresql", "--server",
                     "postgresql://ann:secret@db1/Sales"})
                .find("PGPASSWORD or ~/.pgpass"),
            std::string::npos);
  EXPECT_NE(refusal({"--access", "a", "--target", "postgresql", "--server",
                     "postgresql://db1/Sales?sslmode=require"})
                .find("after '?'"),
            std::string::npos);
  EXPECT_NE(refusal({"--access", "a", "--target", "postgresql", "--server",
                     "postgresql://ann@db1/Sales", "--user", "bob"})
                .find("--user bob differs"),
            std::string::npos);
  EXPECT_NE(refusal({"--access", "a", "--database", "Sales"}).find("go with --target postgresql"),
            std::string::npos);
  EXPECT_NE(refusal({"--access", "a", "--target", "postgresql", "--dsn", "x"})
                .find("go with the Norvane target"),
            std::string::npos);
  EXPECT_NE(refusal({"--access", "a", "--target", "oracle"}).find("norvane or postgresql"),
            std::string::npos);
  EXPECT_NE(refusal({"--access", "a", "--target", "postgresql", "--port", "54x"})
                .find("--port takes a number"),
            std::string::npos);
}

TEST(ParseConsoleOptions, takes_a_value_after_an_equals_sign_as_after_a_blank) {
  const auto o = console::ParseConsoleOptions(
      {"--access=My Data/a.accdb", "--prefix=Arch=1_", "--link", "--report-json=", "--verbose"});
  EXPECT_EQ(o.access, "My Data/a.accdb");
  EXPECT_EQ(o.prefix, "Arch=1_");  // split at the first '=' only
  EXPECT_EQ(o.reportJson, "");
  EXPECT_TRUE(o.link && o.verbose);
  // The value after a blank is taken whole, '=' and all.
  EXPECT_EQ(console::ParseConsoleOptions({"--access", "--x=y.mdb"}).access, "--x=y.mdb");
  try {
    console::ParseConsoleOptions({"--access", "a.mdb", "--link=yes"});
    ADD_FAILURE() << "--link=yes was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "--link takes no value");
  }
  EXPECT_THROW(console::ParseConsoleOptions({"--access", "a.mdb", "--bogus=1"}),
               std::invalid_argument);
  EXPECT_THROW(console::ParseConsoleOptions({"--access="}), std::invalid_argument);  // blank
  EXPECT_TRUE(console::ParseConsoleOptions({"--version"}).version);  // needs no --access
  EXPECT_EQ(console::VersionLine().rfind("norvane-migrate ", 0), 0u);
}

TEST_F(ConsoleJobTest, the_report_goes_to_standard_output_and_everything_else_to_standard_error) {
  split = true;  // Customers has no unique index: a finding that does not stop the run
  EXPECT_EQ(Run(), 0) << out.str() << err.str();
  EXPECT_NE(out.str().find("Migration complete: everything checked out."), std::string::npos)
      << out.str();
  for (const char* notReport :
       {"Check of ", "has no unique index", "Creating database ...", "ODBC source:"}) {
    EXPECT_EQ(out.str().find(notReport), std::string::npos) << notReport;
    EXPECT_NE(err.str().find(notReport), std::string::npos) << notReport;
  }
  EXPECT_EQ(err.str().find("Migration complete"), std::string::npos) << err.str();

  // A refusal prints nothing on standard output.
  out.str("");
  err.str("");
  options.link = true;
  options.prefix = " ";
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "--prefix must not be blank.\n");
  options.prefix = "Old_";
  options.ivex = (dir.path() / "tools" / "vorlin.exe").string();
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("--ivex names vorlin.exe, not the query tool ivex.exe or ivexw.exe."),
            std::string::npos)
      << err.str();
  EXPECT_EQ(err.str().find("valid ivex/wivex path"), std::string::npos) << err.str();
}

TEST_F(ConsoleJobTest, a_connection_the_check_refuses_creates_nothing) {
  options.dsn = "NoSuchDSN";
  std::vector<std::string> asked;
  connectionRefusal = [&](const std::string& connection, const std::string& created) {
    asked = {connection, created};
    return std::string("The ODBC data source \"NoSuchDSN\" does not exist.");
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(asked, (std::vector<std::string>{"DSN=NoSuchDSN", Db().string()}));
  EXPECT_NE(out.str().find("- Stop: The ODBC data source \"NoSuchDSN\" does not exist.\n"),
            std::string::npos)
      << out.str();
  EXPECT_TRUE(commands.started.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "My Data"), {}), 1);  // Sales.mdb
}

TEST_F(ConsoleJobTest, an_accdb_gets_a_database_and_a_log_of_its_own_name) {
  const fs::path accdb = dir.path() / "My Data" / "Shop.accdb";
  WriteBytes(accdb, "accdb");
  engine->AddAccessFile(platform::paths::ToWindows(accdb)).AddTable("Customers");
  engine->AddDataSource("Driver=Norvane;Database=" + (dir.path() / "My Data" / "Shop.db").string(),
                        "DSN=Shop");
  options.access = accdb.string();
  options.overwrite = true;
  WriteBytes(dir.path() / "My Data" / "Shop.db", "old");
  WriteBytes(dir.path() / "My Data" / "Shop.log", "old log");
  EXPECT_EQ(Run(), 0) << out.str();
  EXPECT_EQ(settings.TargetDbFileName, "Shop.db");
  EXPECT_EQ(verifier.seenConnection,
            "Driver=Norvane;Database=" + (dir.path() / "My Data" / "Shop.db").string());
  // --overwrite removed the old database with its log (the fake tools make no new one).
  EXPECT_FALSE(fs::exists(dir.path() / "My Data" / "Shop.db"));
  EXPECT_FALSE(fs::exists(dir.path() / "My Data" / "Shop.log"));
}

TEST_F(ConsoleJobTest, check_on_several_files_counts_the_files_checked) {
  const fs::path second = dir.path() / "My Data" / "Notes.accdb";
  WriteBytes(second, "accdb");
  engine->AddAccessFile(platform::paths::ToWindows(second))
      .AddTable("Customers", {"ID"}, {{"PrimaryKey", "+ID", true, true}});
  options.check = true;
  options.accessFiles = {access.string(), second.string(), (dir.path() / "none.mdb").string()};
  console::ConsoleServices services{out,
                                    err,
                                    false,
                                    commands,
                                    [this](dao::DataSourceChooser&) { return engine; },
                                    "",
                                    verifier,
                                    [] { return std::vector<std::string>(); }};
  EXPECT_EQ(console::RunConsoleJobs(options, services), 1);
  // The findings are what --check was asked for: on standard output.
  EXPECT_NE(out.str().find("Check of " + access.string() +
                           ":\n- The table \"Customers\" has no unique index.\n"),
            std::string::npos)
      << out.str();
  for (const char* line : {"Sales\\.mdb +found something \\(see above\\)\n",
                           "Notes\\.accdb +nothing found\n", "none\\.mdb +not checked\n"})
    EXPECT_TRUE(std::regex_search(out.str(), std::regex(line))) << line << "\n" << out.str();
  EXPECT_NE(out.str().find("\n2 of 3 checked.\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("migrated"), std::string::npos) << out.str();
  EXPECT_NE(err.str().find("none.mdb does not exist."), std::string::npos) << err.str();
  EXPECT_TRUE(commands.started.empty());
}

TEST(CommandLog, writes_the_output_to_its_file_made_at_the_first_chunk_and_never_through_a_link) {
  TempDir dir;
  std::ostringstream echo;
  {
    console::CommandLog log(echo, false);
    log.Begin((dir.path() / "quiet.log").string());
    EXPECT_EQ(log.End(), "");  // no output, no file
    EXPECT_FALSE(fs::exists(dir.path() / "quiet.log"));

    WriteBytes(dir.path() / "a.log", "an earlier run's output");
    log.Begin((dir.path() / "a.log").string());
    log.Take("cd Z:\\tools\r\n");
    log.Take("finished migrate.bat\r\n");
    EXPECT_EQ(log.End(), (dir.path() / "a.log").string());
    EXPECT_EQ(ReadBytes(dir.path() / "a.log"), "cd Z:\\tools\r\nfinished migrate.bat\r\n");
    log.Take("after the end goes nowhere");
    EXPECT_EQ(ReadBytes(dir.path() / "a.log"), "cd Z:\\tools\r\nfinished migrate.bat\r\n");
    EXPECT_EQ(echo.str(), "");  // shown only with --verbose

    WriteBytes(dir.path() / "victim", "victim");
    fs::create_symlink(dir.path() / "victim", dir.path() / "planted.log");
    log.Begin((dir.path() / "planted.log").string());
    log.Take("output");
    log.Take("more output");
    EXPECT_EQ(log.End(), "");
    EXPECT_EQ(ReadBytes(dir.path() / "victim"), "victim");
    // Said once, naming the file.
    EXPECT_EQ(echo.str(), "The output of the command files cannot be written to " +
                              (dir.path() / "planted.log").string() +
                              ": Too many levels of symbolic links\n");
  }
  std::ostringstream shown;
  console::CommandLog verbose(shown, true);
  verbose.Begin((dir.path() / "b.log").string());
  verbose.Take("ivex.exe -c ...\r\n");
  EXPECT_EQ(shown.str(), "ivex.exe -c ...\r\n");
  EXPECT_EQ(verbose.End(), (dir.path() / "b.log").string());
  EXPECT_EQ(ReadBytes(dir.path() / "b.log"), "ivex.exe -c ...\r\n");
}
