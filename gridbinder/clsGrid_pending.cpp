// Parts of clsGrid still being written: until then the binder answers these
// notifications as a grid without an owner would.

#include "gridbinder/clsGrid.h"

namespace nubra {

// Gives neutral answers to the binder's checks, grid events and commands. The two checks report
// success without looking at a value, the event handlers pass their arguments unchanged to the
// DBGridEvents base, and the remaining commands either do nothing or return false.
void clsGrid::CheckFieldValue(int16_t, Variant&, bool, bool& failed) { failed = false; }
void clsGrid::CheckNewRow(bool& ok) { ok = true; }
// An id of 0 means that no number was given. OnAddNew then leaves the RowID cell as it is, while
// BeforeUpdate refuses the write of a pending new row that has none.
void clsGrid::NextRowID(bool, int16_t& newId) { newId = 0; }
std::vector<int16_t> clsGrid::ReadRowIDs() { return {}; }
void clsGrid::UnboundReadData(RowBuffer& b, Variant& s, bool p) { DBGridEvents::UnboundReadData(b, s, p); }
void clsGrid::UnboundGetRelativeBookmark(Variant& s, int32_t o, Variant& n, int32_t& a) {
  DBGridEvents::UnboundGetRelativeBookmark(s, o, n, a);
}
void clsGrid::UnboundWriteData(RowBuffer& b, Variant& w) { DBGridEvents::UnboundWriteData(b, w); }
void clsGrid::UnboundAddData(RowBuffer& b, Variant& n) { DBGridEvents::UnboundAddData(b, n); }
void clsGrid::UnboundDeleteRow(Variant& b) { DBGridEvents::UnboundDeleteRow(b); }
void clsGrid::BeforeColUpdate(int16_t c, Variant& o, int16_t& x) { DBGridEvents::BeforeColUpdate(c, o, x); }
void clsGrid::AfterColUpdate(int16_t c) { DBGridEvents::AfterColUpdate(c); }
void clsGrid::BeforeUpdate(int16_t& x) { DBGridEvents::BeforeUpdate(x); }
void clsGrid::AfterUpdate() { DBGridEvents::AfterUpdate(); }
void clsGrid::BeforeInsert(int16_t& x) { DBGridEvents::BeforeInsert(x); }
void clsGrid::OnAddNew() { DBGridEvents::OnAddNew(); }
void clsGrid::BeforeDelete(int16_t& x) { DBGridEvents::BeforeDelete(x); }
void clsGrid::AfterDelete() { DBGridEvents::AfterDelete(); }
void clsGrid::RecordsetToGrid() {}
void clsGrid::GridToRecordset() {}
void clsGrid::ReBind() {}
void clsGrid::Refresh() {}
void clsGrid::ReSync(int32_t, int32_t) {}
// The same answer as a search without a match, so the caller has no new position to follow.
bool clsGrid::Find(std::u16string_view, int32_t, int32_t, const Variant&) { return false; }
bool clsGrid::Update() { return false; }

}  // namespace nubra
