#pragma once
// ADODB.Connection: a session with a database through one of two providers,
// chosen by the connection string's Provider key:
//   "Provider=SQLite;Data Source=shop.db"       (the default provider; a file,
//                                                 or ":memory:" / no Data Source)
//   "Provider=PostgreSQL;Host=..;Port=..;Database=..;User ID=..;Password=.."
// Open, Close, State, Execute, BeginTrans / CommitTrans / RollbackTrans
// (nested levels through savepoints), Errors and Properties. While open, the
// properties include "DBMS Name" ("SQLite" or "PostgreSQL"), "DBMS Version",
// "Provider Name", "Data Source Name", "Current Catalog" and
// "Conflict Native Errors" = "2627,32,1029": the provider classifies write
// conflicts into those NativeError numbers of Errors(0) (see Errors.h). The
// connection-string option "Conflict Classification=Off" (also False, No, 0)
// switches that off: the property is absent and no error carries those numbers.
//
// The password of a connection string is never shown: ConnectionString reads
// back without it once the connection is open, and messages name the
// connection with MaskConnectionString.
//
// Record sets open on a connection through Recordset::Open (see
// QueryRecordset.h). Everything runs on the UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/AdoEnums.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Errors.h"
#include "platform/ado/RecordsetSource.h"
#include "platform/core/DispatchObject.h"
#include "platform/core/Variant.h"

namespace ADODB {

class Properties;
class Recordset;
namespace provider {
class Session;
}
namespace detail {
class FetchJob;
}

// The native numbers of write conflicts, as the "Conflict Native Errors" property lists them.
inline constexpr std::u16string_view kConflictNativeErrors = u"2627,32,1029";

class Connection : public nubra::DispatchObject, public RecordsetConnection {
 public:
  Connection();
  ~Connection() override;

  nubra::Variant Invoke(std::u16string_view name, nubra::InvokeKind kind,
                        std::span<nubra::Variant> args) override;
  std::u16string TypeName() const override { return u"Connection"; }

  // ---- Settings ----
  // As set while closed; once open, without its password.
  std::u16string ConnectionString() const;
  void SetConnectionString(std::u16string_view text);  // 3705 while open
  int32_t ConnectionTimeout() const noexcept { return connectionTimeout_; }
  void SetConnectionTimeout(int32_t seconds);  // 3705 while open
  // Seconds a statement waits for a locked SQLite database.
  int32_t CommandTimeout() const noexcept { return commandTimeout_; }
  void SetCommandTimeout(int32_t seconds);
  CursorLocationEnum CursorLocation() const noexcept { return cursorLocation_; }
  void SetCursorLocation(CursorLocationEnum location);
  // "SQLite" or "PostgreSQL": the provider the connection string names.
  std::u16string Provider() const;
  std::u16string Version() const { return u"2.8"; }
  std::u16string DefaultDatabase() const;

  int32_t State() const noexcept { return session_ ? adStateOpen : adStateClosed; }
  nubra::Ref<ADODB::Errors> Errors() const { return errors_; }
  nubra::Ref<ADODB::Properties> Properties() const;

  // ---- Operations ----
  // Opens the connection. Empty arguments keep ConnectionString; userId and
  // password, when given, stand for its User ID and Password. 3705 when open,
  // 3706 for an unknown provider; a provider failure fills Errors and raises.
  void Open(std::u16string_view connectionString = {}, std::u16string_view userId = {},
            std::u16string_view password = {}, int32_t options = adOptionUnspecified);
  // Closes the connection; a record set still fetching ends its fetch with an
  // error. 3704 when closed.
  void Close();
  // Runs SQL (or with adCmdTable a table's rows) and returns a forward-only,
  // read-only record set of the result (closed when the statement returns no
  // rows), or nothing with adExecuteNoRecords. `recordsAffected` receives the
  // rows a statement changed (-1 when not known).
  nubra::Ref<Recordset> Execute(std::u16string_view commandText,
                                nubra::Variant* recordsAffected = nullptr,
                                int32_t options = adOptionUnspecified);
  // Starts a transaction and returns its nesting level (1 for the outermost).
  int32_t BeginTrans();
  void CommitTrans();    // 3219 without a transaction
  void RollbackTrans();  // 3219 without a transaction
  int32_t TransactionLevel() const noexcept { return transactionLevel_; }

  // RecordsetConnection: Recordset::Open on this connection.
  void OpenRecordset(Recordset& rs, const OpenRequest& request) override;

  // ---- For the data-access layer ----
  // The open session; 3704 when closed.
  provider::Session& Session();
  // Runs `work`; a ComError it raises replaces Errors (provider errors only)
  // and is raised again.
  template <class F>
  decltype(auto) Guarded(F&& work) {
    try {
      return work();
    } catch (const ProviderError& e) {
      errors_->Replace({e.Info()});
      throw;
    }
  }
  // Asynchronous fetches of this connection (cancelled by Close).
  void AddFetch(std::shared_ptr<detail::FetchJob> job);
  void RemoveFetch(const detail::FetchJob* job);
  // Stops, without events, a fetch still filling `rs` (it is being filled anew).
  void AbandonFetchesOf(const Recordset* rs);

 private:
  void Exec(std::u16string_view sql);
  void FillProperties();

  ADODB::ConnectionString settings_;  // as given, password included
  std::u16string givenText_;          // the text as set, for ConnectionString while closed
  int32_t connectionTimeout_ = 15;
  int32_t commandTimeout_ = 30;
  CursorLocationEnum cursorLocation_ = adUseServer;
  std::unique_ptr<provider::Session> session_;
  nubra::Ref<ADODB::Errors> errors_;
  nubra::Ref<ADODB::Properties> properties_;
  int32_t transactionLevel_ = 0;
  std::vector<std::shared_ptr<detail::FetchJob>> fetches_;
};

// False when the connection string says "Conflict Classification=Off" (False, No, 0).
bool ConflictClassificationOn(const ADODB::ConnectionString& cs);

// "SQLite" or "PostgreSQL" for a Provider value (letter case ignored; empty
// means SQLite), or empty for a provider this platform does not have.
std::u16string CanonicalProvider(std::u16string_view provider);

}  // namespace ADODB
