/*
 * Keeps one database session behind an object that scripts can also drive by member name. Open
 * turns the connection text into settings, picks a provider and stores the session; from then on,
 * whether session_ is null decides what the other members may do. Statements pass through
 * Session(), which refuses a closed connection, and Guarded, which records a provider's failure in
 * Errors. Transactions are counted in transactionLevel_, and running fetches are held in fetches_
 * so that Close can cancel them before the session goes.
 */
#include "platform/ado/Connection.h"

#include <algorithm>

#include "platform/ado/Properties.h"
#include "platform/ado/QueryRecordset.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/providers/Provider.h"
#include "platform/automation/DispatchTable.h"
#include "platform/core/Text.h"

namespace ADODB {

using nubra::DispArgs;
using nubra::DispatchTable;
using nubra::Variant;

namespace {

constexpr int32_t kProviderNotFound = 3706;
constexpr int32_t kOperationCancelled = 3712;

// Changes ASCII letters only; other characters pass through, so the result does not depend on a
// locale.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

nubra::ObjectRef ConnectionFromString(std::u16string_view text) {
  auto conn = nubra::MakeRef<Connection>();
  conn->Open(text);
  return nubra::ObjectRef(conn);
}

// The comma expression registers the factory as a side effect of initialising this constant. The
// constructor mentions the constant so that it counts as used.
const bool kFactoryRegistered = (SetConnectionFactory(&ConnectionFromString), true);

// Missing, Empty and Null become empty text, which Open reads as "not given". Other types are
// refused rather than converted: the number 5 raises.
std::u16string ArgText(const Variant& v) {
  if (v.IsMissing() || v.IsEmpty() || v.IsNull()) return {};
  if (v.VarType() != nubra::vbString) nubra::Raise(nubra::errc::kAdoArgumentsWrong);
  return v.AsString();
}

// Missing and Empty give the fallback, while text and Null raise. Fractions are cut toward zero,
// so 2.9 becomes 2, and True becomes -1 as in Visual Basic.
int32_t ArgLong(const Variant& v, int32_t fallback) {
  switch (v.VarType()) {
    case nubra::vbInteger:
      return v.AsInteger();
    case nubra::vbLong:
      return v.AsLong();
    case nubra::vbByte:
      return v.AsByte();
    case nubra::vbDouble:
      return static_cast<int32_t>(v.AsDouble());
    case nubra::vbSingle:
      return static_cast<int32_t>(v.AsSingle());
    case nubra::vbBoolean:
      return v.AsBoolean() ? -1 : 0;
    case nubra::vbEmpty:
      return fallback;
    default:
      if (v.IsMissing()) return fallback;
      nubra::Raise(nubra::errc::kAdoArgumentsWrong);
  }
}

}  // namespace

// An empty result means an unknown provider, so empty input must map to the default before that
// point. Blanks are dropped at the end only: "SQLite3 " becomes "sqlite3" and then "SQLite".
std::u16string CanonicalProvider(std::u16string_view provider) {
  std::u16string p(provider);
  std::transform(p.begin(), p.end(), p.begin(), Lower);
  while (!p.empty() && p.back() == u' ') p.pop_back();
  if (p.empty() || p == u"sqlite" || p == u"sqlite3") return u"SQLite";
  if (p == u"postgresql" || p == u"postgres" || p == u"pgsql") return u"PostgreSQL";
  return {};
}

Connection::Connection() : errors_(nubra::MakeRef<ADODB::Errors>()) {
  (void)kFactoryRegistered;
  // Makes properties_ non-null from the start; without a session it holds just the friendly name
  // and the timeout.
  FillProperties();
}

Connection::~Connection() {
  for (auto& job : fetches_) job->Abandon();
}

std::u16string Connection::ConnectionString() const {
  // While closed the text comes back word for word. While open it is rebuilt from settings_, so
  // spacing and quoting may differ from what was given.
  if (!session_) return givenText_;
  ADODB::ConnectionString shown;
  for (const auto& [key, value] : settings_.Pairs())
    if (!IsSecretKey(key)) shown.Set(key, value);
  return shown.ToString();
}

void Connection::SetConnectionString(std::u16string_view text) {
  if (session_) nubra::Raise(nubra::errc::kAdoObjectOpen);
  // Parsing comes first: malformed text raises here and leaves both settings_ and givenText_ as
  // they were.
  settings_ = ADODB::ConnectionString(text);
  givenText_ = std::u16string(text);
}

// Open hands this value to OpenPostgres; OpenSqlite does not receive it. Zero is accepted.
void Connection::SetConnectionTimeout(int32_t seconds) {
  if (session_) nubra::Raise(nubra::errc::kAdoObjectOpen);
  if (seconds < 0) nubra::Raise(nubra::errc::kAdoArgumentsWrong);
  connectionTimeout_ = seconds;
}

void Connection::SetCommandTimeout(int32_t seconds) {
  if (seconds < 0) nubra::Raise(nubra::errc::kAdoArgumentsWrong);
  commandTimeout_ = seconds;
}

void Connection::SetCursorLocation(CursorLocationEnum location) {
  // Invoke casts a script's number straight to the enum, so a value outside the enumerators can
  // arrive and must be stopped here.
  if (location != adUseServer && location != adUseClient && location != adUseNone)
    nubra::Raise(nubra::errc::kAdoArgumentsWrong);
  cursorLocation_ = location;
}

std::u16string Connection::Provider() const {
  std::u16string p = CanonicalProvider(settings_.GetOr(u"Provider", u""));
  // An unknown provider reads back as it was written, for example "SQLOLEDB", instead of as empty
  // text.
  return p.empty() ? settings_.GetOr(u"Provider", u"") : p;
}

// PostgreSQL answers with the Database setting, which is empty if the string named none. SQLite
// calls the database file it opened "main".
std::u16string Connection::DefaultDatabase() const {
  if (!session_) return {};
  return session_->DbmsName() == u"PostgreSQL" ? settings_.GetOr(u"Database", u"")
                                               : std::u16string(u"main");
}

nubra::Ref<ADODB::Properties> Connection::Properties() const { return properties_; }

// Builds a new collection instead of editing the old one, so the session's entries disappear on
// Close, and a caller still holding the earlier collection keeps its old contents. It reads
// session_, settings_ and the Errors flag, so those must be up to date before the call.
void Connection::FillProperties() {
  properties_ = nubra::MakeRef<ADODB::Properties>();
  properties_->Set(u"Provider Friendly Name", Variant(Provider()));
  properties_->Set(u"Connect Timeout", Variant(connectionTimeout_));
  if (!session_) return;
  properties_->Set(u"DBMS Name", Variant(session_->DbmsName()));
  properties_->Set(u"DBMS Version", Variant(session_->DbmsVersion()));
  properties_->Set(u"Provider Name", Variant(session_->DbmsName()));
  properties_->Set(u"Data Source Name", Variant(session_->DataSourceName()));
  properties_->Set(u"Current Catalog", Variant(DefaultDatabase()));
  if (errors_->Classified()) {
    properties_->Set(u"Conflict Native Errors", Variant(std::u16string(kConflictNativeErrors)));
  }
}

// Classification is on unless one of the four words switches it off: " No " is trimmed and lowered
// to "no" and gives false, while an unrecognised word leaves it on.
bool ConflictClassificationOn(const ADODB::ConnectionString& cs) {
  std::u16string v = nubra::LCase(nubra::Trim(cs.GetOr(u"Conflict Classification", u"On")));
  return !(v == u"off" || v == u"false" || v == u"no" || v == u"0");
}

void Connection::Open(std::u16string_view connectionString, std::u16string_view userId,
                      std::u16string_view password, int32_t /*options*/) {
  if (session_) nubra::Raise(nubra::errc::kAdoObjectOpen);
  // Works on a copy, so settings_ changes only after the session has opened. With no text given,
  // the settings of the last set or successful open are used, which lets a closed connection
  // reopen without arguments.
  ADODB::ConnectionString cs =
      connectionString.empty() ? settings_ : ADODB::ConnectionString(connectionString);
  // Set matches synonyms, so a user given here replaces the value of a "UID" pair instead of
  // adding a second one.
  if (!userId.empty()) cs.Set(u"User ID", std::u16string(userId));
  if (!password.empty()) cs.Set(u"Password", std::u16string(password));
  std::u16string provider = CanonicalProvider(cs.GetOr(u"Provider", u""));
  if (provider.empty())
    nubra::Raise(kProviderNotFound, u"Provider cannot be found. It may not be properly installed.");
  // Stored before the attempt, so ConnectionString reads back the text that was tried even when
  // connecting fails.
  if (!connectionString.empty()) givenText_ = std::u16string(connectionString);
  // If the provider raises, the assignment never happens: session_ stays null, State stays closed,
  // and Errors holds the failure.
  Guarded([&] {
    session_ = provider == u"SQLite" ? provider::OpenSqlite(cs, commandTimeout_)
                                     : provider::OpenPostgres(cs, connectionTimeout_);
  });
  // Must precede FillProperties, which lists the conflict numbers only if this flag is set.
  errors_->SetClassified(ConflictClassificationOn(cs));
  settings_ = std::move(cs);
  transactionLevel_ = 0;
  FillProperties();
}

void Connection::Close() {
  if (!session_) nubra::Raise(nubra::errc::kAdoObjectClosed);
  std::vector<std::shared_ptr<detail::FetchJob>> jobs;
  // The list is emptied before the jobs are cancelled, so a job that calls RemoveFetch meanwhile
  // cannot disturb the loop below.
  jobs.swap(fetches_);
  nubra::ComError cancelled(kOperationCancelled, u"Operation has been cancelled by the user.");
  for (auto& job : jobs) job->Cancel(cancelled);
  // One plain ROLLBACK ends the outermost transaction together with the savepoints inside it,
  // whatever the level.
  if (transactionLevel_ > 0) {
    try {
      // Calls Run directly and not through Exec, whose Guarded would replace Errors with a failure
      // that Close ignores.
      session_->Run(u"ROLLBACK", {}, false);
    } catch (const nubra::ComError&) {
      // The session goes anyway.
    }
  }
  session_.reset();
  transactionLevel_ = 0;
  FillProperties();
}

// The check for an open connection that the operations share. The reference is good only until
// Close destroys the session.
provider::Session& Connection::Session() {
  if (!session_) nubra::Raise(nubra::errc::kAdoObjectClosed);
  return *session_;
}

void Connection::Exec(std::u16string_view sql) {
  // Many is needed because RollbackTrans sends two statements in one text.
  Guarded([&] { Session().Run(sql, {}, false, provider::Statements::Many); });
}

nubra::Ref<Recordset> Connection::Execute(std::u16string_view commandText, Variant* recordsAffected,
                                          int32_t options) {
  provider::Session& s = Session();
  std::u16string sql(commandText);
  int32_t kind = options == adOptionUnspecified ? adCmdUnspecified : (options & 0x3FF);
  if (options != adOptionUnspecified && (kind == adCmdTable || kind == adCmdTableDirect))
    sql = u"SELECT * FROM " + s.TableName(commandText);
  // Execute runs a batch; the result is that of its last statement.
  auto stream = Guarded([&] { return s.Run(sql, {}, false, provider::Statements::Many); });
  // Stored before either return, so a caller that wants no records still gets the count.
  if (recordsAffected)
    recordsAffected->Assign(Variant(static_cast<int32_t>(stream->RowsAffected())));
  // ADO defines adOptionUnspecified as -1, which has all bits set, so it must be ruled out before
  // the flag is tested.
  if (options != adOptionUnspecified && (options & adExecuteNoRecords)) return {};
  auto rs = nubra::MakeRef<Recordset>();
  if (cursorLocation_ == adUseClient) rs->SetCursorLocation(adUseClient);
  // Without columns rs is left unopened. The fill is guarded too, because reading rows can fail
  // after the statement itself has started.
  if (!stream->Columns().empty()) Guarded([&] { detail::FillReadOnly(*this, *rs, *stream); });
  return rs;
}

int32_t Connection::BeginTrans() {
  Session();
  int32_t level = transactionLevel_ + 1;
  // The first level is a real transaction and deeper ones are savepoints: a second call sends
  // "SAVEPOINT nubra_level_2". The counter moves only after the statement succeeds.
  Exec(level == 1 ? std::u16string(u"BEGIN")
                  : u"SAVEPOINT nubra_level_" + nubra::FromUtf8(std::to_string(level)));
  transactionLevel_ = level;
  return level;
}

void Connection::CommitTrans() {
  // Called for its check alone, so a closed connection reports that it is closed and not that a
  // transaction is lacking.
  Session();
  if (transactionLevel_ == 0) nubra::Raise(nubra::errc::kAdoNotAllowedInContext);
  int32_t level = transactionLevel_;
  // Releasing a savepoint only merges its work into the level outside it; the COMMIT of level 1
  // makes it permanent. If either statement fails the level stays, so the caller can still roll
  // back.
  Exec(level == 1 ? std::u16string(u"COMMIT")
                  : u"RELEASE SAVEPOINT nubra_level_" + nubra::FromUtf8(std::to_string(level)));
  transactionLevel_ = level - 1;
}

void Connection::RollbackTrans() {
  Session();
  if (transactionLevel_ == 0) nubra::Raise(nubra::errc::kAdoNotAllowedInContext);
  int32_t level = transactionLevel_;
  // The level ends even when the database refuses (for example after the
  // server went away): a rolled-back transaction is not resumed.
  transactionLevel_ = level - 1;
  if (level == 1) {
    Exec(u"ROLLBACK");
  } else {
    std::u16string name = u"nubra_level_" + nubra::FromUtf8(std::to_string(level));
    // ROLLBACK TO undoes the work but keeps the savepoint itself, so it is released as well.
    // Otherwise it would linger after the level has ended.
    Exec(u"ROLLBACK TO SAVEPOINT " + name + u"; RELEASE SAVEPOINT " + name);
  }
}

void Connection::OpenRecordset(Recordset& rs, const OpenRequest& request) {
  Session();
  detail::OpenQuery(*this, rs, request);
}

void Connection::AddFetch(std::shared_ptr<detail::FetchJob> job) {
  fetches_.push_back(std::move(job));
}

void Connection::AbandonFetchesOf(const Recordset* rs) {
  // Loops over a copy, which keeps the jobs alive and the iteration valid if Abandon leads to
  // RemoveFetch.
  for (auto& job : std::vector(fetches_))
    if (job->Target() == rs) job->Abandon();
}

// Matches by address; a job that is no longer listed is simply ignored.
void Connection::RemoveFetch(const detail::FetchJob* job) {
  std::erase_if(fetches_, [&](const auto& j) { return j.get() == job; });
}

Variant Connection::Invoke(std::u16string_view name, nubra::InvokeKind kind,
                           std::span<Variant> args) {
  // Built on the first call and shared by all connections, which is why the handlers capture
  // nothing and receive the connection as an argument.
  static const DispatchTable<Connection> table = [] {
    DispatchTable<Connection> t;
    t.Get(u"ConnectionString",
          [](Connection& c, DispArgs&) { return Variant(c.ConnectionString()); })
        .Let(u"ConnectionString",
             [](Connection& c, DispArgs& a) {
               c.SetConnectionString(ArgText(a.NewValue()));
               return Variant();
             })
        .Get(u"ConnectionTimeout",
             [](Connection& c, DispArgs&) { return Variant(c.ConnectionTimeout()); })
        .Let(u"ConnectionTimeout",
             [](Connection& c, DispArgs& a) {
               // Assigning Empty restores 15, the member's initial value; CommandTimeout does the
               // same with 30.
               c.SetConnectionTimeout(ArgLong(a.NewValue(), 15));
               return Variant();
             })
        .Get(u"CommandTimeout",
             [](Connection& c, DispArgs&) { return Variant(c.CommandTimeout()); })
        .Let(u"CommandTimeout",
             [](Connection& c, DispArgs& a) {
               c.SetCommandTimeout(ArgLong(a.NewValue(), 30));
               return Variant();
             })
        .Get(u"CursorLocation",
             [](Connection& c, DispArgs&) {
               return Variant(static_cast<int32_t>(c.CursorLocation()));
             })
        .Let(u"CursorLocation",
             [](Connection& c, DispArgs& a) {
               c.SetCursorLocation(static_cast<CursorLocationEnum>(ArgLong(a.NewValue(), 2)));
               return Variant();
             })
        .Get(u"Provider", [](Connection& c, DispArgs&) { return Variant(c.Provider()); })
        .Get(u"Version", [](Connection& c, DispArgs&) { return Variant(c.Version()); })
        .Get(u"DefaultDatabase",
             [](Connection& c, DispArgs&) { return Variant(c.DefaultDatabase()); })
        .Get(u"State", [](Connection& c, DispArgs&) { return Variant(c.State()); })
        .Get(u"Errors", [](Connection& c, DispArgs&) { return Variant(c.Errors()); })
        .Get(
            u"Properties",
            [](Connection& c, DispArgs& a) {
              // With an argument, Properties("DBMS Name") goes straight to that one property
              // instead of the collection.
              if (a.Count() == 0) return Variant(c.Properties());
              return Variant(c.Properties()->Item(a[0]));
            },
            0, 1)
        .Method(u"Open", 0, 4,
                [](Connection& c, DispArgs& a) {
                  c.Open(ArgText(a[0]), ArgText(a[1]), ArgText(a[2]),
                         ArgLong(a[3], adOptionUnspecified));
                  return Variant();
                })
        .Method(u"Close", 0, 0,
                [](Connection& c, DispArgs&) {
                  c.Close();
                  return Variant();
                })
        .Method(u"Execute", 1, 3,
                [](Connection& c, DispArgs& a) {
                  Variant affected;
                  auto rs = c.Execute(ArgText(a[0]), &affected, ArgLong(a[2], adOptionUnspecified));
                  // The count is copied out only if the caller passed a second argument, and not
                  // at all if Execute raised.
                  if (a.Has(1)) a.Out(1) = affected;
                  // A result without records is returned as a null object reference, so the caller
                  // still receives an object value.
                  if (!rs) return Variant(nubra::ObjectRef());
                  return Variant(rs);
                })
        .Method(u"BeginTrans", 0, 0,
                [](Connection& c, DispArgs&) { return Variant(c.BeginTrans()); })
        .Method(u"CommitTrans", 0, 0,
                [](Connection& c, DispArgs&) {
                  c.CommitTrans();
                  return Variant();
                })
        .Method(u"RollbackTrans", 0, 0,
                [](Connection& c, DispArgs&) {
                  c.RollbackTrans();
                  return Variant();
                })
        .Method(u"Cancel", 0, 0, [](Connection&, DispArgs&) { return Variant(); })
        .Default(u"ConnectionString");
    return t;
  }();
  return table.Invoke(*this, name, kind, args);
}

}  // namespace ADODB
