// The private server the tests start, and the server address a user gives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/dao/dao.h"
#include "platform/error.h"
#include "platform/postgres/connection.h"
#include "support/private_postgres.h"
#include "support/temp_dir.h"

namespace {

using platform::postgres::Connection;
using platform::postgres::ParseServerUri;
using platform::postgres::ServerAddress;
namespace fs = std::filesystem;

int ErrorNumber(const std::function<void()>& f, std::string* message = nullptr) {
  try {
    f();
  } catch (const platform::Error& e) {
    if (message) *message = e.Description();
    return e.Number();
  }
  return 0;
}

// The postmaster's process id, from the first line of its pid file; 0 without one.
pid_t Postmaster(const std::string& folder) {
  std::ifstream in(folder + "/data/postmaster.pid");
  pid_t pid = 0;
  in >> pid;
  return pid;
}

bool Alive(pid_t pid) {
  return pid > 0 && kill(pid, 0) == 0;
}

// Waits for `done`, at most `seconds` (process ends are seen only by looking).
bool Eventually(const std::function<bool()>& done, int seconds = 30) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

TEST(ServerUri, gives_each_part_and_refuses_a_password) {
  ServerAddress a = ParseServerUri("postgresql://ann@db1.example.org:6543/Sales");
  EXPECT_EQ(a.host, "db1.example.org");
  EXPECT_EQ(a.port, "6543");
  EXPECT_EQ(a.user, "ann");
  EXPECT_EQ(a.database, "Sales");

  a = ParseServerUri("postgres://%2Ftmp%2Fpg/Ums%C3%A4tze?sslmode=require&application_name=x");
  EXPECT_EQ(a.host, "/tmp/pg");  // a socket folder, percent-escaped
  EXPECT_EQ(a.database, "Umsätze");
  EXPECT_EQ(a.user, "");
  ASSERT_EQ(a.options.size(), 2u);
  EXPECT_EQ(a.options[0], (std::pair<std::string, std::string>{"sslmode", "require"}));

  a = ParseServerUri("postgresql://[::1]:5433");
  EXPECT_EQ(a.host, "::1");
  EXPECT_EQ(a.port, "5433");
  EXPECT_EQ(a.database, "");
  a = ParseServerUri("postgresql:///Sales?host=/run/pg&port=5999&user=bob");
  EXPECT_EQ(a.host, "/run/pg");
  EXPECT_EQ(a.port, "5999");
  EXPECT_EQ(a.user, "bob");

  for (const char* refused :
       {"postgresql://ann:secret@db1/Sales", "postgresql://ann@db1/Sales?password=secret",
        "postgresql://db1:54x2/Sales", "mysql://db1/Sales", "postgresql://db1/Sales%2"}) {
    std::string message;
    EXPECT_EQ(ErrorNumber([&] { ParseServerUri(refused); }, &message), dao::err::kUnsupported)
        << refused;
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
  }
  std::string message;
  ErrorNumber([&] { ParseServerUri("postgresql://ann:secret@db1/Sales"); }, &message);
  EXPECT_NE(message.find("PGPASSWORD or ~/.pgpass"), std::string::npos) << message;
}

TEST(PrivateServer, runs_unprivileged_logs_in_by_password_only_and_is_gone_after_the_test) {
  std::string folder;
  pid_t postmaster = 0;
  {
    testing_support::PrivateServer server;
    folder = server.Folder();
    postmaster = Postmaster(folder);
    ASSERT_TRUE(Alive(postmaster));
    struct stat st {};
    ASSERT_EQ(stat(("/proc/" + std::to_string(postmaster)).c_str(), &st), 0);
    EXPECT_NE(st.st_uid, 0u) << "the server runs as root";

    server.ExportPassword();
    for (bool tcp : {false, true}) {
      Connection c(server.Address(tcp));
      EXPECT_EQ(c.Query("SELECT current_user")[0][0], "norvane_test");
      EXPECT_GE(c.ServerVersion(), 100000);
    }
    // The loopback port alone, as a URI.
    Connection byUri(ParseServerUri("postgresql://norvane_test@127.0.0.1:" + server.Get("PGPORT") +
                                    "/norvane_test"));
    EXPECT_EQ(byUri.Query("SELECT inet_server_addr()::text")[0][0], "127.0.0.1/32");

    // Without the password, or with a wrong one, the role cannot log in.
    setenv("PGPASSWORD", "wrong-password", 1);
    std::string message;
    EXPECT_EQ(ErrorNumber([&] { Connection c(server.Address(true)); }, &message),
              dao::err::kOdbcCallFailed);
    EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
    EXPECT_NE(message.find("database 'norvane_test'"), std::string::npos) << message;
    EXPECT_EQ(message.find("wrong-password"), std::string::npos) << message;
    unsetenv("PGPASSWORD");
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/nonexistent", 1);  // no ~/.pgpass of the machine's user
    EXPECT_EQ(ErrorNumber([&] { Connection c(server.Address(false)); }), dao::err::kOdbcCallFailed);
    setenv("HOME", home.c_str(), 1);
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(Eventually([&] { return !Alive(postmaster); }));
}

TEST(PrivateServer, a_test_process_that_is_killed_leaves_no_server_behind) {
  testing_support::TempDir work("pg-owner");
  const std::string env = (work.path() / "server.env").string();
  // A stand-in for a test: it starts a server and is killed before it can stop it.
  const pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    const std::string command = std::string(NORVANE_PYTHON) + " " + NORVANE_PRIVATE_POSTGRES +
                                " start --owner " + std::to_string(getpid()) + " > " + env +
                                ".part && mv " + env + ".part " + env;
    if (std::system(command.c_str()) != 0) _exit(1);
    pause();
    _exit(0);
  }
  ASSERT_TRUE(Eventually([&] { return fs::exists(env); }, 120));
  std::string folder;
  {
    std::ifstream in(env);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("NORVANE_PG_DIR=")) folder = line.substr(15);
  }
  ASSERT_FALSE(folder.empty());
  const pid_t postmaster = Postmaster(folder);
  ASSERT_TRUE(Alive(postmaster));
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
  EXPECT_TRUE(Eventually([&] { return !fs::exists(folder) && !Alive(postmaster); }));
}

}  // namespace
