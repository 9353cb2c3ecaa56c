// The target page with Qt Test on the offscreen platform: Norvane leaves the pages as they were,
// PostgreSQL shows the server's boxes, passes by the query tool and names the server on
// "Create DB".
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

#include "fakes/fake_services.h"
#include "support/temp_dir.h"
#include "wizard/page_flow.h"
#include "wizard/wizard_page.h"

using namespace testing_support;
using wizard::PageId;

namespace {

// A server without databases: "Create DB" asks it before migrate.bat starts.
class NoDatabases : public target::ServerDatabases {
 public:
  bool Exists(const MigrationSettings&) override { return false; }
  void Drop(const MigrationSettings&) override {}
};

class TargetPageTest : public ::testing::Test {
 protected:
  TargetPageTest()
      : flow(settings, {.dialogs = dialogs,
                        .commands = commands,
                        .programEnd = end,
                        .makeEngine = [] { return std::shared_ptr<dao::Engine>(); },
                        .serverDatabases = &server}) {
    settings.AccessDbPath = dir.windows() + "Sales.mdb";
    settings.WorkFolder = dir.windows();
    settings.TargetDbFileName = "Sales.db";
    settings.QueryToolFileName = "ivex.exe";
    settings.QueryToolPath = "Z:\\opt\\";
  }

  template <class T = QWidget>
  T* Find(PageId page, const char* name) {
    auto* widget = flow.Page(page)->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  void Click(PageId page, const char* name) {
    QTest::mouseClick(Find<QAbstractButton>(page, name), Qt::LeftButton);
  }
  QLineEdit* Box(int i) {
    return Find<QLineEdit>(PageId::Target, ("Text1(" + std::to_string(i) + ")").c_str());
  }
  bool Visible(PageId page) { return flow.Page(page) != nullptr && flow.Page(page)->isVisible(); }
  QString Label1OfCreateDb() { return Find<QLabel>(PageId::Createdb, "Label1")->text(); }

  TempDir dir;
  MigrationSettings settings;
  FakeDialogs dialogs;
  FakeCommands commands;
  RecordingEnd end;
  NoDatabases server;
  wizard::PageFlow flow;
};

}  // namespace

TEST_F(TargetPageTest, norvane_is_chosen_at_first_and_the_walk_is_the_one_before) {
  flow.Show(PageId::GetAccess);
  Find(PageId::GetAccess, "Command1(1)")->setEnabled(true);
  Click(PageId::GetAccess, "Command1(1)");
  ASSERT_TRUE(Visible(PageId::Target));
  QWidget* page = flow.Page(PageId::Target);
  EXPECT_EQ(page->windowTitle(), "Select the Target DB of the Migration");
  EXPECT_TRUE(Find<QRadioButton>(PageId::Target, "Option1(0)")->isChecked());
  EXPECT_EQ(Find<QRadioButton>(PageId::Target, "Option1(0)")->text(),
            "A Norvane DB file in the same location as the Access DB.");
  EXPECT_EQ(Find<QRadioButton>(PageId::Target, "Option1(1)")->text(),
            "A PostgreSQL DB on a server:");
  EXPECT_FALSE(Find(PageId::Target, "Frame1")->isVisible());
  EXPECT_FALSE(Box(0)->isVisible());

  Click(PageId::Target, "Command1(1)");
  EXPECT_TRUE(Visible(PageId::Ivex));
  EXPECT_EQ(settings.Target, TargetKind::Norvane);
  Click(PageId::Ivex, "Command1(0)");  // "<<" comes back to the target page
  EXPECT_TRUE(Visible(PageId::Target));
  Click(PageId::Target, "Command1(1)");
  Find(PageId::Ivex, "Command1(1)")->setEnabled(true);
  Click(PageId::Ivex, "Command1(1)");
  ASSERT_TRUE(Visible(PageId::Createdb));
  EXPECT_EQ(flow.Page(PageId::Createdb)->windowTitle(), "Create a Norvane DataBase");
  EXPECT_EQ(Label1OfCreateDb(),
            "The location of the new Norvane DB file is going to be in the same location as the "
            "Access DB.");
  EXPECT_EQ(Find<QLineEdit>(PageId::Createdb, "Text1(0)")->text().toStdString(),
            (dir.path() / "Sales.db").string());
  Click(PageId::Createdb, "Command1(0)");
  EXPECT_TRUE(Visible(PageId::Ivex));
}

TEST_F(TargetPageTest, postgresql_shows_the_server_boxes_and_goes_past_the_query_tool) {
  flow.Show(PageId::Target);
  Click(PageId::Target, "Option1(1)");
  EXPECT_TRUE(Find(PageId::Target, "Frame1")->isVisible());
  EXPECT_EQ(Box(2)->text(), "Sales");  // proposed from the Access file
  EXPECT_EQ(Box(4)->text(), "PostgreSQL Unicode");
  EXPECT_TRUE(Find<QLabel>(PageId::Target, "Label7")->text().contains("PGPASSWORD or ~/.pgpass"));
  for (int i : {0, 1, 3}) EXPECT_TRUE(Box(i)->text().isEmpty()) << i;
  Box(0)->setText("db1.example.org");
  Box(1)->setText("5433");
  Box(3)->setText("ann");

  Click(PageId::Target, "Command1(1)");
  ASSERT_TRUE(Visible(PageId::Createdb));
  EXPECT_EQ(flow.Page(PageId::Ivex), nullptr);  // never shown
  EXPECT_EQ(settings.Target, TargetKind::PostgreSql);
  EXPECT_EQ(settings.ServerHost, "db1.example.org");
  EXPECT_EQ(settings.ServerPort, "5433");
  EXPECT_EQ(settings.ServerDatabase, "Sales");
  EXPECT_EQ(settings.ServerUser, "ann");
  EXPECT_EQ(settings.ServerOdbcDriver, "PostgreSQL Unicode");

  // "Create DB" names the server's database, not a file; its help has a topic of its own.
  EXPECT_EQ(flow.Page(PageId::Createdb)->windowTitle(), "Create a PostgreSQL DataBase");
  EXPECT_EQ(Label1OfCreateDb(),
            "The new PostgreSQL DB is going to be created on the server that you named, with the "
            "server's own tools (createdb and psql).");
  EXPECT_EQ(Find<QLineEdit>(PageId::Createdb, "Text1(0)")->text(),
            "database 'Sales' on server 'db1.example.org' port 5433 as user 'ann'");
  EXPECT_EQ(Find(PageId::Createdb, "Label2")->property("text").toString(),
            "Click on 'Create DB' to proceed:");
  Click(PageId::Createdb, "Command5");
  ASSERT_FALSE(dialogs.help.empty());
  EXPECT_EQ(dialogs.help.back().second, "create postgresql db");

  // "<<" back to the target page; Norvane again hides the boxes and restores every text.
  Click(PageId::Createdb, "Command1(0)");
  ASSERT_TRUE(Visible(PageId::Target));
  EXPECT_EQ(Box(0)->text(), "db1.example.org");  // as left
  Click(PageId::Target, "Option1(0)");
  EXPECT_FALSE(Find(PageId::Target, "Frame1")->isVisible());
  Click(PageId::Target, "Command1(1)");
  ASSERT_TRUE(Visible(PageId::Ivex));
  EXPECT_EQ(settings.Target, TargetKind::Norvane);
  flow.Hide(PageId::Ivex);
  flow.Show(PageId::Createdb);
  EXPECT_EQ(flow.Page(PageId::Createdb)->windowTitle(), "Create a Norvane DataBase");
  EXPECT_EQ(Label1OfCreateDb(),
            "The location of the new Norvane DB file is going to be in the same location as the "
            "Access DB.");
  EXPECT_EQ(Find<QLineEdit>(PageId::Createdb, "Text1(0)")->text().toStdString(),
            (dir.path() / "Sales.db").string());
  Click(PageId::Createdb, "Command5");
  EXPECT_EQ(dialogs.help.back().second, "create norvane db");
}

TEST_F(TargetPageTest, a_refused_server_keeps_the_user_on_the_page_and_stores_nothing) {
  flow.Show(PageId::Target);
  Click(PageId::Target, "Option1(1)");
  Box(0)->setText("postgresql://ann:secret@db1/Sales");
  Click(PageId::Target, "Command1(1)");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_NE(dialogs.messages[0].find("it holds a password; give the password in PGPASSWORD or "
                                     "~/.pgpass"),
            std::string::npos)
      << dialogs.messages[0];
  EXPECT_TRUE(Visible(PageId::Target));
  EXPECT_EQ(flow.Page(PageId::Createdb), nullptr);
  EXPECT_EQ(settings.Target, TargetKind::Norvane);
  EXPECT_EQ(settings.ServerHost, "");

  Box(0)->setText("db1");
  Box(1)->setText("99999");
  Click(PageId::Target, "Command1(1)");
  EXPECT_EQ(dialogs.messages.back(), "The port must be a number from 1 to 65535.");
  Box(1)->clear();
  Box(2)->clear();
  Click(PageId::Target, "Command1(1)");
  EXPECT_EQ(dialogs.messages.back(),
            "You must enter the name of the PostgreSQL database before you will be allowed to "
            "proceed further.");
  EXPECT_TRUE(Visible(PageId::Target));
  EXPECT_EQ(settings.Target, TargetKind::Norvane);
}

TEST_F(TargetPageTest, the_proposed_database_follows_the_access_file_until_the_user_types_one) {
  flow.Show(PageId::Target);
  Click(PageId::Target, "Option1(1)");
  EXPECT_EQ(Box(2)->text(), "Sales");
  flow.Hide(PageId::Target);
  settings.AccessDbPath = dir.windows() + "Notes.accdb";
  settings.TargetDbFileName = "Notes.db";
  flow.Show(PageId::Target);
  EXPECT_EQ(Box(2)->text(), "Notes");
  QTest::keyClicks(Box(2), "_2026");
  flow.Hide(PageId::Target);
  settings.TargetDbFileName = "Other.db";
  flow.Show(PageId::Target);
  EXPECT_EQ(Box(2)->text(), "Notes_2026");
}

TEST_F(TargetPageTest, create_db_for_a_server_goes_on_when_migrate_bat_ends_well) {
  settings.Target = TargetKind::PostgreSql;
  settings.ServerHost = "db1";
  settings.ServerDatabase = "Sales";
  flow.Show(PageId::Createdb);
  auto* status = Find<QStatusBar>(PageId::Createdb, "StatusBar1");
  auto* next = Find(PageId::Createdb, "Command1(1)");
  commands.pollsUntilDone = 2;
  commands.exitStatus = 1;  // createdb refused
  Click(PageId::Createdb, "Command3");
  ASSERT_EQ(commands.started.size(), 1u);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return status->currentMessage() != "Creating database ..."; }, 5000));
  EXPECT_EQ(status->currentMessage(), "migrate.bat ended without the database: see its window.");
  EXPECT_FALSE(next->isEnabled());

  commands.exitStatus = 0;
  Click(PageId::Createdb, "Command3");
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return status->currentMessage() != "Creating database ..."; }, 5000));
  EXPECT_EQ(status->currentMessage(), "Database created: database 'Sales' on server 'db1'");
  EXPECT_TRUE(next->isEnabled());
  // Shown again: still created (no database file is looked for).
  flow.Hide(PageId::Createdb);
  flow.Show(PageId::Createdb);
  EXPECT_TRUE(next->isEnabled());
  // The final page names the server's database where it shows the Norvane file.
  Click(PageId::Createdb, "Command1(1)");
  ASSERT_TRUE(Visible(PageId::Final));
  EXPECT_EQ(Find<QLabel>(PageId::Final, "Label4(0)")->text(), "Database:");
  EXPECT_EQ(Find<QLineEdit>(PageId::Final, "Text1(0)")->text(), "database 'Sales' on server 'db1'");
  flow.Hide(PageId::Final);
  settings.Target = TargetKind::Norvane;
  flow.Show(PageId::Final);
  EXPECT_EQ(Find<QLabel>(PageId::Final, "Label4(0)")->text(), "DB File:");
  EXPECT_EQ(Find<QLineEdit>(PageId::Final, "Text1(0)")->text().toStdString(),
            (dir.path() / "Sales.db").string());
  flow.Hide(PageId::Final);
  settings.Target = TargetKind::PostgreSql;
  // Another server: created for that one only after its own "Create DB".
  settings.ServerDatabase = "Other";
  flow.Hide(PageId::Createdb);
  flow.Show(PageId::Createdb);
  EXPECT_FALSE(next->isEnabled());
}
