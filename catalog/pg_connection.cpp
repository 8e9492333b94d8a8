#include "catalog/pg_connection.h"

#include <endian.h>

#include <charconv>
#include <cstring>

namespace pelk::catalog {
namespace {

// How long a connection attempt waits for a server that does not answer, unless the location
// says otherwise.
constexpr const char* kConnectTimeoutSeconds = "10";

// libpq's messages span lines (a reason, then a hint indented by a tab): one line for ours.
std::string OneLine(std::string_view text) {
  std::string line;
  bool blank = false;
  for (char c : text) {
    if (c == '\n' || c == '\t' || c == '\r' || c == ' ') {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

std::string Quoted(std::string_view element) {
  std::string quoted = "\"";
  for (char c : element) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

uint32_t BigEndian32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return be32toh(v);
}

}  // namespace

PgParams& PgParams::Add(std::string_view text) {
  values_.emplace_back(text);
  return *this;
}

PgParams& PgParams::Add(int64_t value) {
  values_.push_back(std::to_string(value));
  return *this;
}

PgParams& PgParams::AddTextArray(const std::vector<std::string>& values) {
  std::string literal = "{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) literal += ',';
    literal += Quoted(values[i]);
  }
  values_.push_back(literal + '}');
  return *this;
}

PgParams& PgParams::AddIntArray(const std::vector<int64_t>& values) {
  std::string literal = "{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) literal += ',';
    literal += std::to_string(values[i]);
  }
  values_.push_back(literal + '}');
  return *this;
}

std::vector<const char*> PgParams::Pointers() const {
  std::vector<const char*> pointers;
  pointers.reserve(values_.size());
  for (const std::string& v : values_) pointers.push_back(v.c_str());
  return pointers;
}

std::string SignatureLiteral(const Signature& signature) {
  std::string literal = "{";
  for (size_t i = 0; i < kSignatureValues; ++i) {
    if (i) literal += ',';
    literal += std::to_string(signature[i]);
  }
  return literal + '}';
}

bool PgResult::Ok() const {
  const ExecStatusType status = result_ ? PQresultStatus(result_.get()) : PGRES_FATAL_ERROR;
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string_view PgResult::View(int row, int column) const {
  return std::string_view(PQgetvalue(result_.get(), row, column),
                          static_cast<size_t>(PQgetlength(result_.get(), row, column)));
}

int64_t PgResult::Int(int row, int column) const {
  const std::string_view text = View(row, column);
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

int64_t PgResult::BinaryInt64(int row, int column) const {
  if (PQgetlength(result_.get(), row, column) != 8) return 0;
  uint64_t v;
  std::memcpy(&v, PQgetvalue(result_.get(), row, column), 8);
  return static_cast<int64_t>(be64toh(v));
}

int32_t PgResult::BinaryInt32(int row, int column) const {
  if (PQgetlength(result_.get(), row, column) != 4) return 0;
  return static_cast<int32_t>(BigEndian32(PQgetvalue(result_.get(), row, column)));
}

std::optional<Signature> PgResult::BinarySignature(int row, int column) const {
  // The array's binary form: dimensions, a null flag, the element type, then per dimension its
  // length and lower bound, then each element as a length and the value.
  const char* p = PQgetvalue(result_.get(), row, column);
  const size_t size = static_cast<size_t>(PQgetlength(result_.get(), row, column));
  constexpr size_t kHeader = 20, kElement = 4 + 2;
  if (size != kHeader + kSignatureValues * kElement || BigEndian32(p) != 1 ||
      BigEndian32(p + 12) != kSignatureValues) {
    return std::nullopt;
  }
  Signature s{};
  p += kHeader;
  for (size_t i = 0; i < kSignatureValues; ++i, p += kElement) {
    if (BigEndian32(p) != 2) return std::nullopt;
    uint16_t v;
    std::memcpy(&v, p + 4, 2);
    s[i] = static_cast<int16_t>(be16toh(v));
  }
  return s;
}

std::string PgResult::SqlState() const {
  const char* state = result_ ? PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE) : nullptr;
  return state ? state : "";
}

std::string PgResult::Error() const {
  if (!result_) return "";
  if (const char* primary = PQresultErrorField(result_.get(), PG_DIAG_MESSAGE_PRIMARY)) {
    return OneLine(primary);
  }
  return OneLine(PQresultErrorMessage(result_.get()));
}

std::unique_ptr<PgConnection> PgConnection::Connect(const std::string& location,
                                                    std::string* error) {
  // A location libpq cannot read names no server: it is named itself.
  char* parse_error = nullptr;
  if (PQconninfoOption* options = PQconninfoParse(location.c_str(), &parse_error)) {
    PQconninfoFree(options);
  } else {
    *error = "cannot connect to " + LocationWithoutPassword(location) + ": " +
             (parse_error ? OneLine(parse_error) : "out of memory");
    PQfreemem(parse_error);
    return nullptr;
  }
  // The location's own settings win over these defaults: it is expanded after them.
  const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname",
                            "client_encoding", nullptr};
  const char* values[] = {kConnectTimeoutSeconds, "sonquix", location.c_str(), "UTF8", nullptr};
  std::unique_ptr<PgConnection> connection(
      new PgConnection(PQconnectdbParams(keywords, values, /*expand_dbname=*/1)));
  if (!connection->conn_) {
    *error = "cannot connect to " + LocationWithoutPassword(location) + ": out of memory";
    return nullptr;
  }
  if (PQstatus(connection->conn_) != CONNECTION_OK) {
    *error = "cannot connect to " + connection->ServerName() + ": " + connection->LastError();
    return nullptr;
  }
  // libpq prints notices, and the server's word that it ends a session, on the standard error
  // of whatever host embeds the control; what matters reaches the caller through LastError.
  PQsetNoticeProcessor(connection->conn_, [](void*, const char*) {}, nullptr);
  return connection;
}

PgConnection::~PgConnection() { PQfinish(conn_); }

PgResult PgConnection::Exec(std::string_view sql) {
  return PgResult(PQexec(conn_, std::string(sql).c_str()));
}

PgResult PgConnection::Exec(std::string_view sql, const PgParams& params, bool binary_rows) {
  const std::vector<const char*> values = params.Pointers();
  return PgResult(PQexecParams(conn_, std::string(sql).c_str(), params.Count(), nullptr,
                               values.data(), nullptr, nullptr, binary_rows ? 1 : 0));
}

bool PgConnection::Lost(const PgResult& failure) const {
  if (Lost()) return true;
  // Class 08: connection exceptions; 57P01-57P03: the server is shutting down, was told to end
  // this session, or cannot accept it now.
  const std::string state = failure.SqlState();
  return state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03";
}

bool PgConnection::Reconnect() {
  PQreset(conn_);
  return PQstatus(conn_) == CONNECTION_OK;
}

void PgConnection::RollbackIfOpen() {
  if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
    Exec("ROLLBACK");
  }
}

std::string PgConnection::ServerName() const {
  const char* host = PQhost(conn_);
  const char* port = PQport(conn_);
  const char* db = PQdb(conn_);
  std::string name = "the PostgreSQL server ";
  if (!host || !*host) {
    name += "on the default socket folder";
  } else if (host[0] == '/' || host[0] == '@') {
    name += "on socket folder " + std::string(host);
  } else {
    name += "at " + std::string(host);
  }
  if (port && *port) name += " (port " + std::string(port) + ")";
  if (db && *db) name += ", database " + std::string(db);
  return name;
}

std::string PgConnection::LastError() const { return OneLine(PQerrorMessage(conn_)); }

std::string LocationWithoutPassword(std::string_view location) {
  std::string shown(location);
  // postgresql://user:password@host...: libpq ends the user part at the first @ before any /.
  if (const size_t scheme = shown.find("://"); scheme != std::string::npos) {
    const size_t start = scheme + 3;
    const size_t end = shown.find_first_of("@/", start);
    if (end != std::string::npos && shown[end] == '@') {
      const size_t colon = shown.find(':', start);
      if (colon < end) shown.erase(colon, end - colon);
    }
  }
  // ...?password=secret&...: the setting goes, the others stay.
  const size_t query = shown.find('?');
  if (query == std::string::npos) return shown;
  std::string kept = shown.substr(0, query);
  char separator = '?';
  size_t from = query + 1;
  while (from <= shown.size()) {
    size_t next = shown.find('&', from);
    if (next == std::string::npos) next = shown.size();
    const std::string_view setting = std::string_view(shown).substr(from, next - from);
    if (!setting.empty() && !setting.starts_with("password=")) {
      kept += separator;
      kept += setting;
      separator = '&';
    }
    from = next + 1;
  }
  return kept;
}

}  // namespace pelk::catalog
