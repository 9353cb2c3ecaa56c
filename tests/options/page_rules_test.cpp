// What the pages' choices write into the settings, without widgets.
#include <gtest/gtest.h>

#include "options/page_rules.h"
#include "target/create_db.h"

#include <filesystem>

#include "support/temp_dir.h"

using namespace wizard;

TEST(StoreOptions, check_box_off_clears_the_flag_and_keeps_the_prefix) {
  MigrationSettings s;
  EXPECT_TRUE(StoreOptions({false, true, "Old_"}, s));
  EXPECT_EQ(s.LinkTablesFlag, 0);
  EXPECT_EQ(s.TablePrefix, "");
  s.TablePrefix = "Mine_";
  s.LinkTablesFlag = 1;
  EXPECT_TRUE(StoreOptions({false, false, "x"}, s));
  EXPECT_EQ(s.LinkTablesFlag, 0);
  EXPECT_EQ(s.TablePrefix, "Mine_");
}

TEST(StoreOptions, first_option_or_other_entry_as_typed) {
  MigrationSettings s;
  EXPECT_TRUE(StoreOptions({true, true, "ignored"}, s));
  EXPECT_EQ(s.TablePrefix, "Old_");
  EXPECT_TRUE(StoreOptions({true, false, "Old_"}, s));
  EXPECT_EQ(s.TablePrefix, "Old_");
  EXPECT_TRUE(StoreOptions({true, false, " Arch "}, s));
  EXPECT_EQ(s.TablePrefix, " Arch ");
  EXPECT_EQ(s.LinkTablesFlag, 1);
}

TEST(StoreOptions, blank_other_entry_is_refused_after_setting_the_flag) {
  MigrationSettings s;
  s.TablePrefix = "Keep_";
  EXPECT_FALSE(StoreOptions({true, false, "   "}, s));
  EXPECT_EQ(s.LinkTablesFlag, 1);
  EXPECT_EQ(s.TablePrefix, "Keep_");
}

TEST(OptionsStateAtLoad, follows_flag_and_prefix) {
  MigrationSettings s;
  EXPECT_FALSE(OptionsStateAtLoad(s).linkChecked);
  s.LinkTablesFlag = 1;
  s.TablePrefix = "Old_";
  EXPECT_TRUE(OptionsStateAtLoad(s).oldPrefixSelected);
  s.TablePrefix = "Arch_";
  const OptionsState other = OptionsStateAtLoad(s);
  EXPECT_FALSE(other.oldPrefixSelected);
  EXPECT_EQ(other.otherText, "Arch_");
}

TEST(StoreAccessChoice, sets_path_work_folder_and_database_name) {
  MigrationSettings s;
  EXPECT_TRUE(StoreAccessChoice("D:\\Data\\Sales.mdb", "Sales.mdb", s));
  EXPECT_EQ(s.AccessDbPath, "D:\\Data\\Sales.mdb");
  EXPECT_EQ(s.WorkFolder, "D:\\Data\\");
  EXPECT_EQ(s.TargetDbFileName, "Sales.db");
  EXPECT_TRUE(StoreAccessChoice("C:\\My Data\\x\\Sales Q1.mdb ", "Sales Q1.mdb", s));
  EXPECT_EQ(s.AccessDbPath, "C:\\My Data\\x\\Sales Q1.mdb ");
  EXPECT_EQ(s.WorkFolder, "C:\\My Dat~1\\x\\");
}

TEST(StoreAccessChoice, blank_path_is_refused_and_keeps_the_work_folder) {
  MigrationSettings s;
  s.WorkFolder = "C:\\Old\\";
  EXPECT_FALSE(StoreAccessChoice("  ", "", s));
  EXPECT_EQ(s.WorkFolder, "C:\\Old\\");
}

TEST(TargetDbFileNameOf, drops_the_last_three_characters_whatever_they_are) {
  EXPECT_EQ(TargetDbFileNameOf("Sales.mdb"), "Sales.db");
  EXPECT_EQ(TargetDbFileNameOf("Sales.mdw"), "Sales.db");
  EXPECT_EQ(TargetDbFileNameOf("Salesdata"), "Salesddb");
  EXPECT_EQ(TargetDbFileNameOf("abc"), "db");
  EXPECT_EQ(TargetDbFileNameOf("ab"), "db");
  EXPECT_EQ(TargetDbFileNameOf("Umsätze.mdb"), "Umsätze.db");
}

TEST(TargetDbFileNameOf, an_accdb_gives_its_title_with_db_and_a_log_of_the_same_name) {
  EXPECT_EQ(TargetDbFileNameOf("Shop.accdb"), "Shop.db");
  EXPECT_EQ(TargetDbFileNameOf("Shop.ACCDB"), "Shop.db");
  EXPECT_EQ(TargetDbFileNameOf("Aufträge 2024.accdb"), "Aufträge 2024.db");
  EXPECT_EQ(TargetDbFileNameOf(".accdb"), ".acdb");  // no title: the rule of any other name
  MigrationSettings s;
  ASSERT_TRUE(StoreAccessChoice(R"(Z:\home\ann\Shop Data\Shop.accdb)", "Shop.accdb", s));
  EXPECT_EQ(s.TargetDbFileName, "Shop.db");
  EXPECT_EQ(target::TargetLogFilePath(s), s.WorkFolder + "Shop.log");
}

TEST(StoreQueryToolChoice, accepts_only_the_two_tools_in_any_case) {
  MigrationSettings s;
  EXPECT_TRUE(StoreQueryToolChoice("C:\\Program Files\\Tools\\win32\\ivex.exe", "ivex.exe", s));
  EXPECT_EQ(s.QueryToolPath, "C:\\Progra~1\\Tools\\win32\\");
  EXPECT_TRUE(StoreQueryToolChoice("D:\\T\\IVEXW.EXE", " IVEXW.EXE ", s));
  EXPECT_EQ(s.QueryToolFileName, "IVEXW.EXE");
  for (const char* rejected : {"ivex32.exe", "vorlin.exe", "", "xivex.exe"})
    EXPECT_FALSE(StoreQueryToolChoice(std::string("E:\\") + rejected, rejected, s)) << rejected;
  EXPECT_EQ(s.QueryToolFileName, "IVEXW.EXE");
  EXPECT_EQ(s.QueryToolPath, "D:\\T\\");
}

// The pages show paths as the user's system writes them; the short form stays in command files.
TEST(ShownPath, gives_the_posix_long_form_of_short_and_long_windows_paths) {
  testing_support::TempDir dir;
  std::filesystem::create_directory(dir.path() / "Shop Data");
  testing_support::WriteBytes(dir.path() / "Shop Data" / "Shop.accdb", "x");
  MigrationSettings s;
  ASSERT_TRUE(StoreAccessChoice(dir.windows() + "Shop Data\\Shop.accdb", "Shop.accdb", s));
  const std::string folder = (dir.path() / "Shop Data").string();
  ASSERT_NE(s.WorkFolder.find("Shop D~1"), std::string::npos) << s.WorkFolder;
  EXPECT_EQ(ShownPath(s.AccessDbPath), folder + "/Shop.accdb");
  EXPECT_EQ(ShownPath(s.WorkFolder), folder + "/");                   // a folder keeps its slash
  EXPECT_EQ(ShownPath(s.WorkFolder + "new.db"), folder + "/new.db");  // not there yet
  EXPECT_EQ(ShownPath("/already/posix"), "/already/posix");
  EXPECT_EQ(ShownPath("D:\\elsewhere\\x.mdb"), "D:\\elsewhere\\x.mdb");  // no POSIX form

  // In a message: the settings' long paths with their blanks, other paths up to a blank, and
  // the punctuation after a path stays outside it.
  const std::string text =
      ShownText("Restored " + s.AccessDbPath + " from " + s.WorkFolder + "Shop.bak; removed " +
                    s.WorkFolder + "Shop.db.\n" + "Not Z: or C:x or D:\\elsewhere\\y.",
                s);
  EXPECT_EQ(text, "Restored " + folder + "/Shop.accdb from " + folder + "/Shop.bak; removed " +
                      folder + "/Shop.db.\nNot Z: or C:x or D:\\elsewhere\\y.");
}

// ----- Target page -----

namespace {

TargetState Postgres(std::string server, std::string port, std::string database,
                     std::string user = "", std::string driver = "PostgreSQL Unicode") {
  return {true,
          std::move(server),
          std::move(port),
          std::move(database),
          std::move(user),
          std::move(driver)};
}

}  // namespace

TEST(StoreTargetChoice, norvane_writes_the_target_alone_and_keeps_the_server_fields) {
  MigrationSettings s;
  EXPECT_EQ(StoreTargetChoice({}, s), "");
  EXPECT_EQ(s.Target, TargetKind::Norvane);
  EXPECT_EQ(s.ServerOdbcDriver, "PostgreSQL Unicode");

  ASSERT_EQ(StoreTargetChoice(Postgres("db1", "5433", "Sales", "ann"), s), "");
  EXPECT_EQ(s.Target, TargetKind::PostgreSql);
  // Back to Norvane: nothing of the server is validated or cleared, the boxes may hold anything.
  EXPECT_EQ(StoreTargetChoice({false, "postgresql://x:pw@h", "port", "", "", ""}, s), "");
  EXPECT_EQ(s.Target, TargetKind::Norvane);
  EXPECT_EQ(s.ServerHost, "db1");
  EXPECT_EQ(s.ServerPort, "5433");
  EXPECT_EQ(s.ServerDatabase, "Sales");
  EXPECT_EQ(s.ServerUser, "ann");
}

TEST(StoreTargetChoice, server_boxes_are_stored_trimmed_and_empty_ones_left_to_libpq) {
  MigrationSettings s;
  ASSERT_EQ(StoreTargetChoice(Postgres(" db1.example.org ", " 6543 ", " Umsätze ", " ann ",
                                       " PostgreSQL Unicode(x64) "),
                              s),
            "");
  EXPECT_EQ(s.ServerHost, "db1.example.org");
  EXPECT_EQ(s.ServerPort, "6543");
  EXPECT_EQ(s.ServerDatabase, "Umsätze");
  EXPECT_EQ(s.ServerUser, "ann");
  EXPECT_EQ(s.ServerOdbcDriver, "PostgreSQL Unicode(x64)");

  ASSERT_EQ(StoreTargetChoice(Postgres("", "", "Sales"), s), "");
  EXPECT_EQ(s.ServerHost, "");
  EXPECT_EQ(s.ServerPort, "");
  EXPECT_EQ(s.ServerUser, "");
  for (const char* port : {"1", "5432", "65535"}) {
    EXPECT_EQ(StoreTargetChoice(Postgres("", port, "Sales"), s), "") << port;
    EXPECT_EQ(s.ServerPort, port);
  }
}

TEST(StoreTargetChoice, a_uri_gives_its_parts_and_the_boxes_fill_what_it_leaves_out) {
  MigrationSettings s;
  ASSERT_EQ(StoreTargetChoice(Postgres("postgresql://ann@db1:6543/Sales", "", ""), s), "");
  EXPECT_EQ(s.ServerHost, "db1");
  EXPECT_EQ(s.ServerPort, "6543");
  EXPECT_EQ(s.ServerDatabase, "Sales");
  EXPECT_EQ(s.ServerUser, "ann");

  // A box that agrees with the URI is fine; an empty part is filled from its box.
  ASSERT_EQ(StoreTargetChoice(Postgres("postgres://%2Frun%2Fpg", "5999", "Notes", "bob"), s), "");
  EXPECT_EQ(s.ServerHost, "/run/pg");
  EXPECT_EQ(s.ServerPort, "5999");
  EXPECT_EQ(s.ServerDatabase, "Notes");
  EXPECT_EQ(s.ServerUser, "bob");
  ASSERT_EQ(StoreTargetChoice(Postgres("POSTGRESQL://[::1]:5433/Sales", "5433", "Sales"), s), "");
  EXPECT_EQ(s.ServerHost, "::1");

  // A box that says otherwise: refused, naming both.
  const std::string refused = StoreTargetChoice(Postgres("postgresql://db1/Sales", "", "Notes"), s);
  EXPECT_EQ(refused,
            "The server address names the database 'Sales' and the database box 'Notes': leave "
            "the box empty or make them the same.");
  EXPECT_EQ(s.ServerDatabase, "Sales");  // the stored choice before
}

TEST(StoreTargetChoice, refusals_say_why_and_write_nothing) {
  struct Case {
    const char* name;
    TargetState state;
    const char* message;  // the whole message, or its distinctive part
  };
  const Case cases[] = {
      {"password in the user part", Postgres("postgresql://ann:secret@db1/Sales", "", ""),
       "it holds a password; give the password in PGPASSWORD or ~/.pgpass"},
      {"password as a parameter", Postgres("postgresql://db1/Sales?password=secret", "", ""),
       "it holds a password; give the password in PGPASSWORD or ~/.pgpass"},
      {"URI port not a number", Postgres("postgresql://db1:54x/Sales", "", ""),
       "the port is not a number"},
      {"parameter the links cannot carry",
       Postgres("postgresql://db1/Sales?sslmode=require", "", ""),
       "The server address has the parameter 'sslmode', which the linked tables cannot carry"},
      {"port 0", Postgres("db1", "0", "Sales"), kBadPortMessage},
      {"port 65536", Postgres("db1", "65536", "Sales"), kBadPortMessage},
      {"port with letters", Postgres("db1", "54a2", "Sales"), kBadPortMessage},
      {"port with a sign", Postgres("db1", "+5432", "Sales"), kBadPortMessage},
      {"port too long", Postgres("db1", "000005432", "Sales"), kBadPortMessage},
      {"port from the URI out of range", Postgres("postgresql://db1:70000/Sales", "", ""),
       kBadPortMessage},
      {"no database", Postgres("db1", "5432", "   "), kNoServerDatabaseMessage},
      {"no database in the URI either", Postgres("postgresql://ann@db1", "", ""),
       kNoServerDatabaseMessage},
      {"no ODBC driver", Postgres("db1", "", "Sales", "", "  "), kNoOdbcDriverMessage},
      {"semicolon in the database", Postgres("db1", "", "Sales;Uid=x"),
       "The database name must not hold ';', '{' or '}'"},
      {"brace in the driver", Postgres("db1", "", "Sales", "", "PostgreSQL}x"),
       "The ODBC driver name must not hold ';', '{' or '}'"},
      {"semicolon in the user from the URI", Postgres("postgresql://a%3Bb@db1/Sales", "", ""),
       "The user name must not hold"},
  };
  for (const Case& c : cases) {
    MigrationSettings s;
    s.ServerHost = "kept";
    const std::string message = StoreTargetChoice(c.state, s);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(s.Target, TargetKind::Norvane) << c.name;
    EXPECT_EQ(s.ServerHost, "kept") << c.name;
    EXPECT_EQ(s.ServerOdbcDriver, "PostgreSQL Unicode") << c.name;
  }
}

TEST(TargetStateAtLoad, proposes_the_access_files_name_and_shows_a_stored_choice) {
  MigrationSettings s;
  EXPECT_FALSE(TargetStateAtLoad(s).postgres);
  EXPECT_EQ(TargetStateAtLoad(s).database, "");  // no Access file yet
  EXPECT_EQ(TargetStateAtLoad(s).odbcDriver, "PostgreSQL Unicode");
  ASSERT_TRUE(StoreAccessChoice("C:\\Data\\Shop.accdb", "Shop.accdb", s));
  EXPECT_EQ(ProposedServerDatabase(s), "Shop");
  EXPECT_EQ(TargetStateAtLoad(s).database, "Shop");

  ASSERT_EQ(StoreTargetChoice(Postgres("db1", "5433", "Orders", "ann", "PG"), s), "");
  const TargetState state = TargetStateAtLoad(s);
  EXPECT_TRUE(state.postgres);
  EXPECT_EQ(state.server, "db1");
  EXPECT_EQ(state.port, "5433");
  EXPECT_EQ(state.database, "Orders");
  EXPECT_EQ(state.user, "ann");
  EXPECT_EQ(state.odbcDriver, "PG");
}

TEST(CreateDbTextsOf, norvane_keeps_its_texts_and_a_server_is_named_instead_of_the_file) {
  const CreateDbTexts norvane = CreateDbTextsOf(TargetKind::Norvane);
  EXPECT_STREQ(norvane.title, "Create a Norvane DataBase");
  EXPECT_STREQ(norvane.label1,
               "The location of the new Norvane DB file is going to be in the same location as "
               "the Access DB.");
  EXPECT_STREQ(norvane.helpKeyword, "create norvane db");
  const CreateDbTexts server = CreateDbTextsOf(TargetKind::PostgreSql);
  EXPECT_STREQ(server.title, "Create a PostgreSQL DataBase");
  EXPECT_STREQ(server.helpKeyword, "create postgresql db");

  testing_support::TempDir dir;
  MigrationSettings s;
  ASSERT_TRUE(StoreAccessChoice(dir.windows() + "Sales.mdb", "Sales.mdb", s));
  EXPECT_EQ(ShownTargetDatabase(s), (dir.path() / "Sales.db").string());
  ASSERT_EQ(StoreTargetChoice(Postgres("db1", "5433", "Sales", "ann"), s), "");
  EXPECT_EQ(ShownTargetDatabase(s), "database 'Sales' on server 'db1' port 5433 as user 'ann'");
  ASSERT_EQ(StoreTargetChoice(Postgres("", "", "Sales"), s), "");
  EXPECT_EQ(ShownTargetDatabase(s), "database 'Sales'");
}
