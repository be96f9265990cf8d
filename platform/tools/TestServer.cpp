/*
 * Builds a throw-away qordb server for tests. The constructor makes a temporary folder, saves
 * QORDB_ROOT and QOR_REGISTRY and points them at that folder, writes the registry file, and
 * creates the server file. CleanUp restores both variables and deletes the folder; it runs from
 * the destructor, or from the constructor when setup fails. Each admin method opens a fresh
 * qordb::ServerAdmin on Path() inside Guarded, while DumpedRecords reads through a separate
 * qorserver process instead. AddClient updates clients_ and then rewrites the whole registry file.
 */
#include "TestServer.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "QorServerTool.h"
#include "SchemaFile.h"
#include "ServerAdmin.h"
#include "TsvFile.h"

namespace {

// The constructor records each variable's prior state here before overwriting both.
const char* const kEnvNames[] = {"QORDB_ROOT", "QOR_REGISTRY"};

// Every failure reaches the test as the message qorserver would print.
template <typename F>
auto Guarded(F&& f) -> decltype(f()) {
  // A ToolError is rethrown unchanged, and any other std::exception becomes a ToolError with the
  // same what() text. Throws of types not derived from std::exception pass through untouched.
  try {
    return f();
  } catch (const ToolError&) {
    throw;
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
}

// Wraps the text in double quotes and escapes backslashes and quotes, so a\b becomes "a\\b".
std::string RegText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Prints eight lowercase hex digits, so 30 becomes dword:0000001e.
std::string RegDword(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "dword:%08x", v);
  return buf;
}

}  // namespace

UserInfoBlock QorLoginBlock(const std::string& server, const std::string& user) {
  UserInfoBlock block;
  block.Clear();
  block.PutUInt32(UserInfoBlock::SizeAt, UserInfoBlock::Size);
  block.PutUInt32(UserInfoBlock::VersionAt, 2);
  block.PutText(UserInfoBlock::UserAt, user.c_str());
  block.PutText(UserInfoBlock::ServerAt, server.c_str());
  block.PutText(UserInfoBlock::ServiceAt, "qordb");
  return block;
}

QorTestServer::QorTestServer(const std::string& serverName) : name_(serverName) {
  std::string base = std::filesystem::temp_directory_path().string() + "/qortest-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so base then names the folder it created.
  if (!mkdtemp(base.data())) throw ToolError("cannot make a temporary folder under " + base);
  folder_ = base;
  for (const char* name : kEnvNames) {
    const char* v = getenv(name);
    // Records whether each variable was set at all, so CleanUp can unset it rather than set it to
    // an empty string.
    saved_.push_back({name, v != nullptr, v ? v : ""});
  }
  setenv("QORDB_ROOT", folder_.c_str(), 1);
  setenv("QOR_REGISTRY", RegistryPath().c_str(), 1);
  // By this point the environment has already changed. A destructor never runs for a constructor
  // that throws, so the catch must call CleanUp itself before rethrowing.
  try {
    WriteRegistry();
    Guarded([&] { qordb::ServerAdmin::Create(Path()); });
  } catch (...) {
    CleanUp();
    throw;
  }
}

QorTestServer::~QorTestServer() { CleanUp(); }

void QorTestServer::CleanUp() {
  for (const SavedEnv& e : saved_) {
    if (e.set) setenv(e.name, e.value.c_str(), 1);
    else unsetenv(e.name);
  }
  // Clearing saved_ and folder_ makes any later call do nothing.
  saved_.clear();
  if (!folder_.empty()) {
    std::error_code ignored;
    // The error_code overload keeps removal failures from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

int32_t QorTestServer::AddDatabase(const std::string& schemaText) {
  return Guarded([&] {
    SchemaFile file = SchemaFile::Parse(schemaText);
    qordb::ServerAdmin admin(Path());
    return admin.AddDatabase(file.schema, file.id);
  });
}

void QorTestServer::AddUser(const std::string& name, const std::string& password, bool enabled) {
  Guarded([&] {
    qordb::ServerAdmin admin(Path());
    QorServerTool::AddUser(admin, name, password, enabled);
  });
}

void QorTestServer::AddSequence(const std::string& name, int32_t start, int32_t step) {
  Guarded([&] {
    qordb::ServerAdmin admin(Path());
    admin.AddSequence(name, start, step);
  });
}

size_t QorTestServer::Load(const std::string& db, const std::string& record, const std::string& tsvText) {
  return Guarded([&] {
    TsvFile file = TsvFile::Parse(tsvText);
    qordb::ServerAdmin admin(Path());
    // The final argument is db and record joined by a dot, for example ALAP.ELERTIP.
    return QorServerTool::Load(admin, db, record, file, db + "." + record);
  });
}

std::vector<std::vector<std::string>> QorTestServer::Records(const std::string& db, const std::string& record) const {
  return Guarded([&] {
    qordb::ServerAdmin admin(Path());
    return admin.ReadRecords(db, record);
  });
}

std::vector<std::vector<std::string>> QorTestServer::DumpedRecords(
    const std::string& db, const std::string& record) const {
  // Finds the running executable through /proc/self/exe; qorserver is expected in the same
  // directory.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // Every argument is single-quoted for the shell, and stderr is merged into stdout so any error
  // text lands in text.
  const std::string command = "'" + self.substr(0, self.rfind('/')) + "/qorserver' dump '" +
                              Path() + "' '" + db + "' '" + record + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw ToolError("cannot run " + command);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  // A nonzero exit status throws, using the captured output as the message.
  if (pclose(pipe) != 0) throw ToolError(command + ": " + text);
  // The form that load reads: the names line, then one line per record.
  TsvFile dumped = Guarded([&] { return TsvFile::Parse(text); });
  std::vector<std::vector<std::string>> rows;
  for (TsvFile::Row& row : dumped.rows) rows.push_back(std::move(row.values));
  return rows;
}

void QorTestServer::AddClient(const QorClientConfig& config) {
  auto same = [&](const QorClientConfig& c) { return c.name == config.name; };
  // Drops any config with the same name, so each name appears once and the newest sits last.
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(), same), clients_.end());
  clients_.push_back(config);
  WriteRegistry();
}

std::string QorTestServer::WriteFile(const std::string& name, const std::string& content) const {
  std::string path = folder_ + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out << content;
  // flush also fails when the file could not be opened, for example when the folder is gone.
  if (!out.flush()) throw ToolError("cannot write " + path);
  return path;
}

void QorTestServer::WriteRegistry() const {
  // Uses the REGEDIT4 format with CRLF line ends; the parent key is written even when there are no
  // clients.
  std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QODBCLIENTS]\r\n";
  for (const QorClientConfig& c : clients_) {
    text += "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QODBCLIENTS\\" + c.name + "]\r\n";
    text += "\"Service\"=" + RegText(c.service) + "\r\n";
    text += "\"Server\"=" + RegText(c.server.empty() ? name_ : c.server) + "\r\n";
    text += "\"DefaultUser\"=" + RegText(c.defaultUser) + "\r\n";
    text += "\"Openmode\"=" + RegText(c.openmode) + "\r\n";
    text += "\"UseBlob\"=" + RegDword(c.useBlob) + "\r\n";
    text += "\"Timeout\"=" + RegDword(c.timeout) + "\r\n";
    text += "\"EnableEvents\"=" + RegDword(c.enableEvents) + "\r\n";
    text += "\"UseLock\"=" + RegDword(c.useLock) + "\r\n";
  }
  // Opening truncates the file, so each call rewrites it completely from clients_.
  std::ofstream out(RegistryPath(), std::ios::binary);
  out << text;
  if (!out.flush()) throw ToolError("cannot write " + RegistryPath());
}
