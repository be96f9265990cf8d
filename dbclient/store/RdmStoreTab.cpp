// Construction, the tree, loading the stores and the logical record.
#include "RdmStoreTab.h"

#include <algorithm>
#include <exception>
#include <functional>

namespace {

// Builds the error position that FClearByThisBuffer's 2012 carries: this class's name, the
// operation and the line number the caller passes.
QorErrPos At(const char* operation, int line) { return QorErrPos("RdmStoreTab", operation, line); }

}  // namespace

RdmStoreTab::RdmStoreTab(RdmStoreTab* parent, DbDescription* description, std::string table,
                         std::string alias, bool noClone)
    : RdmTable(description, table), m_parent(parent), m_alias(ToUpper(alias)), m_noClone(noClone) {
  // The record type is looked up by name once, so that later packing, unpacking and clearing go by
  // type.
  m_recordType = description->GetRecordType(m_name);
  // Images hold only the slot's data part: for example a slot length of 64 with a data offset of 8
  // gives 56-byte images in the store, the backup store and the cache alike.
  m_recordLength = m_recordEntry.slotLength - m_recordEntry.dataOffset;
  m_store.SetRecordLength(m_recordLength);
  m_backupStore.SetRecordLength(m_recordLength);
  m_cache.SetRecordLength(m_recordLength);
  // The table registers with the parent only after its lengths are set; a taken alias throws 2017
  // from AddChild.
  if (parent != nullptr) parent->AddChild(this);
}

RdmStoreTab::~RdmStoreTab() {
  // The store and the children go first; the parent is left last.
  ClearStore();
  DeleteChildren();
  // A parent that outlives this table must not reach it.
  if (m_parent != nullptr) {
    auto it = m_parent->m_children.find(m_alias);
    // The entry is erased only when it still points to this table, so another table registered
    // under the same alias keeps its place.
    if (it != m_parent->m_children.end() && it->second == this) m_parent->m_children.erase(it);
  }
}

// ---- The tree ----

void RdmStoreTab::AddChild(RdmStoreTab* child) {
  if (m_children.count(child->m_alias) != 0) throw DbDescError(2017, StringVector(child->m_alias));
  m_children.Insert(child->m_alias, child);
}

void RdmStoreTab::RemoveChild(std::string alias) {
  // Aliases are kept upper-cased, as the constructor stores them, so removal ignores case; 2015
  // when no child has the alias.
  UpperInPlace(alias);
  if (m_children.erase(alias) == 0) throw DbDescError(2015, StringVector(alias));
}

void RdmStoreTab::SetParent(RdmStoreTab* parent) {
  // The old parent is left first; RemoveChild throws 2015 when it does not list this alias.
  if (m_parent != nullptr) m_parent->RemoveChild(m_alias);
  m_parent = parent;
  if (parent != nullptr) parent->AddChild(this);
}

void RdmStoreTab::DeleteChildren() {
  // Taken out first, so that a child's destructor finds nothing to leave.
  ChildMap children;
  children.swap(m_children);
  for (auto& [alias, child] : children) {
    // A no-clone child is only cut loose, with its parent pointer cleared, and outlives this call;
    // every other child is deleted.
    if (child->m_noClone)
      child->m_parent = nullptr;
    else
      delete child;
  }
}

void RdmStoreTab::SetLink(std::string parentField, std::string childField, std::string keyName) {
  // Each call adds a pair but replaces the key name, so several calls build a multi-field link
  // that is read through the last key given.
  m_linkPairs.emplace_back(std::move(parentField), std::move(childField));
  m_linkKey = std::move(keyName);
}

void RdmStoreTab::SetLinkConstant(std::string field, std::string value) {
  // One constant per field: a later call for the same field overwrites the value.
  m_linkConstants[field] = std::move(value);
}

void RdmStoreTab::SetLinkFilters(const std::vector<LinkFilter>& filters) {
  m_linkFilters = filters;
}

RdmStoreTab* RdmStoreTab::FindTable(std::string name, std::string prefix) {
  UpperInPlace(name);
  UpperInPlace(prefix);
  // Only this table is matched by prefix plus name. Descendants, and this table again inside
  // search, match by the bare name, depth first, skipping no-clone children with their subtrees.
  // With prefix "A_" and name "X", a root aliased "A_X" or "X" is returned.
  if (m_alias == prefix + name) return this;
  std::function<RdmStoreTab*(RdmStoreTab*)> search = [&](RdmStoreTab* table) -> RdmStoreTab* {
    if (table->m_alias == name) return table;
    for (auto& [alias, child] : table->m_children) {
      if (child->m_noClone) continue;
      if (RdmStoreTab* found = search(child)) return found;
    }
    return nullptr;
  };
  return search(this);
}

void RdmStoreTab::CountTreeTables(int& count) {
  // Unlike FindTable, the count, the collection and the option and mode setters below also walk
  // no-clone children.
  ++count;
  for (auto& [alias, child] : m_children) child->CountTreeTables(count);
}

void RdmStoreTab::CollectTreeTables(std::vector<RdmStoreTab*>& out) {
  out.push_back(this);
  for (auto& [alias, child] : m_children) child->CollectTreeTables(out);
}

void RdmStoreTab::AddTreeTableOption(byte option) {
  AddTableOption(option);
  for (auto& [alias, child] : m_children) child->AddTreeTableOption(option);
}

void RdmStoreTab::SetTreeMasterDepMode(byte mode) {
  SetMasterDepMode(mode);
  for (auto& [alias, child] : m_children) child->SetTreeMasterDepMode(mode);
}

bool RdmStoreTab::MasterDepMode() { return m_masterDepMode; }

void RdmStoreTab::SetMasterDepMode(byte mode) {
  // Modes are compared as booleans, so any nonzero mode counts as on, and an unchanged mode does
  // nothing.
  if ((mode != 0) == m_masterDepMode) return;
  // The keeper notes the record before the switch; its destructor stands on it again in the new
  // mode's list.
  CurrentKeeper keeper(this);
  m_masterDepMode = mode != 0;
  // Without a current record the new list's position is -1 too, not an
  // index left there from before.
  if (keeper.Id() == -1) CurrentPosition() = -1;
}

void RdmStoreTab::SaveTreePositions(QoMap<std::string, _TableInfo>& out) {
  // The entry holds both positions and the mode, keyed by alias, for RestoreTreePositions.
  out.Insert(m_alias, _TableInfo{m_storePosition, m_groupPosition, m_masterDepMode});
  for (auto& [alias, child] : m_children) child->SaveTreePositions(out);
}

void RdmStoreTab::RestoreTreePositions(const QoMap<std::string, _TableInfo>& saved) {
  auto it = saved.find(m_alias);
  if (it != saved.end()) {
    const _TableInfo& info = it->second;
    // The mode is set first so that GoTo moves in the list that mode makes current, with child
    // mode 5; the other position is then written directly. A child's own saved entry is applied
    // after, replacing what GoTo left it.
    SetMasterDepMode(info.masterDepMode);
    if (m_masterDepMode) {
      GoTo(info.groupPosition, 5);
      m_storePosition = info.storePosition;
    } else {
      GoTo(info.storePosition, 5);
      m_groupPosition = info.groupPosition;
    }
  }
  // Tables without a saved entry keep their state, but their children are still visited.
  for (auto& [alias, child] : m_children) child->RestoreTreePositions(saved);
}

void RdmStoreTab::CopyState(const RdmStoreTab& other) {
  // Everything but the parent, the children, the alias, the record type and the field values is
  // copied; CloneChildren pairs this with CopyFields.
  m_store.Assign(other.m_store);
  m_backupStore.Assign(other.m_backupStore);
  m_cache.Assign(other.m_cache);
  m_deletedKeys = other.m_deletedKeys;
  m_storePosition = other.m_storePosition;
  m_groupPosition = other.m_groupPosition;
  m_sortField = other.m_sortField;
  m_currentGroupKey = other.m_currentGroupKey;
  m_linkPairs = other.m_linkPairs;
  m_linkKey = other.m_linkKey;
  m_linkConstants = other.m_linkConstants;
  // A copy without the filters would load other rows on its next re-read.
  m_linkFilters = other.m_linkFilters;
  m_cachedMode = other.m_cachedMode;
  m_backupExists = other.m_backupExists;
  m_masterDepMode = other.m_masterDepMode;
  m_noClone = other.m_noClone;
}

void RdmStoreTab::CloneChildren(const RdmStoreTab& other, const DescriptionMap& descriptions) {
  for (const auto& [alias, child] : other.m_children) {
    if (child->m_noClone) continue;
    // The child's database is looked up by name in descriptions, so the copy may sit on a
    // different description object than the original.
    DbDescription* description = descriptions.Get(child->GetDescription()->GetName());
    // The constructor registers the copy under this table, whose DeleteChildren later deletes it.
    auto* copy = new RdmStoreTab(this, description, child->GetName(), child->m_alias, false);
    copy->CopyState(*child);
    copy->CopyFields(*child);
    copy->CloneChildren(*child, descriptions);
  }
}

bool RdmStoreTab::SetFieldAlias(std::string alias, std::string field) {
  if (!RdmTable::SetFieldAlias(alias, field)) return false;
  // Only the direct children link to this table's fields, so only their pairs' parent side is
  // renamed.
  for (auto& [name, child] : m_children)
    for (LinkPair& pair : child->m_linkPairs)
      if (pair.first == field) pair.first = alias;
  return true;
}

// ---- Loading and groups ----

DbDescription::Bytes RdmStoreTab::PackCurrent() const {
  // The image is sized to this table's record length before the description packs the current
  // field values into it.
  DbDescription::Bytes image(static_cast<size_t>(m_recordLength));
  RequireDescription()->PackRecordOfType(m_recordType, image.data());
  return image;
}

// The new store item is created under the parent key and filled from the current field values.
void RdmStoreTab::StoreCurrent(int parentKey) { StoreInto(m_store.Add(parentKey)); }

void RdmStoreTab::StoreInto(_RecItemType* item) const {
  RequireDescription()->PackRecordOfType(m_recordType, item->record);
}

void RdmStoreTab::Unpack(const _RecItemType* item) { Unpack(item->record); }

void RdmStoreTab::Unpack(const char* image) {
  RequireDescription()->UnpackRecordOfType(m_recordType, image);
}

void RdmStoreTab::ClearOwnFields() { RequireDescription()->ClearFieldsOfType(m_recordType); }

void RdmStoreTab::ClearStore() {
  // The backup flag is dropped, every position goes to -1 and the sort field is cleared, since
  // nothing is left to be in order.
  m_store.Clear();
  m_cache.Clear();
  m_deletedKeys.clear();
  m_backupExists = false;
  m_storePosition = -1;
  m_groupPosition = -1;
  m_currentGroupKey = -1;
  m_sortField.clear();
}

void RdmStoreTab::LoadSelection() {
  ClearStore();
  while (RdmTable::Next()) StoreCurrent(-1);
  SetPosition(-1);
}

void RdmStoreTab::LoadCurrent() {
  ClearStore();
  // Only the record now in the fields is stored.
  StoreCurrent(-1);
  SetPosition(-1);
}

void RdmStoreTab::ClearTree(bool includeSelf) {
  if (includeSelf) ClearStore();
  for (auto& [alias, child] : m_children) child->ClearTree(true);
}

void RdmStoreTab::ClearFieldsTree() {
  ClearOwnFields();
  for (auto& [alias, child] : m_children) child->ClearFieldsTree();
}

void RdmStoreTab::LoadChildren() {
  // The tree is walked parent first, so a child loads from a parent store that is already filled;
  // the root's own store is left as it is.
  if (m_parent != nullptr) LoadChildRecords();
  for (auto& [alias, child] : m_children) child->LoadChildren();
}

namespace {

bool IsInteger(const RdmFld& field) {
  const char type = field.GetFieldEntry().type;
  // These four type letters are the ones treated as integers by the link copy.
  return type == 's' || type == 'i' || type == 'l' || type == 'd';
}

}  // namespace

RdmStoreTab::LinkSetter::LinkSetter(RdmStoreTab& table, bool onlyUncovered) {
  RdmStoreTab& parent = *table.m_parent;
  for (const LinkPair& pair : table.m_linkPairs) {
    Source source{parent.GetField(pair.first)};
    // A bound field is read from the stored images.
    if (!source.value.IsDetached()) {
      // A bound field's place in a stored image is its offset minus the parent's data offset:
      // offset 20 with data offset 8 reads 12 bytes into each image. Detaching lets SetRaw leave
      // the parent's buffer alone.
      source.offset = source.value.GetFieldEntry().offset - parent.m_recordEntry.dataOffset;
      source.value.Detach();
    }
    source.linked = &table.GetField(pair.second);
    // An integer goes from an integer field to another as a number: its text
    // would give the same bytes.
    source.asNumber = IsInteger(source.value) && IsInteger(*source.linked);
    m_sources.push_back(std::move(source));
  }
  for (const auto& [field, value] : table.m_linkConstants)
    if (!onlyUncovered || !parent.HasField(field, false))
      m_constants.emplace_back(&table.GetField(field), &value);
}

void RdmStoreTab::LinkSetter::Apply(const _RecItemType* parent) {
  for (Source& source : m_sources) {
    // A detached source keeps its own value, the same for every parent record.
    if (source.offset >= 0) source.value.SetRaw(parent->record + source.offset);
    if (source.asNumber)
      source.linked->SetLong(source.value.AsLong());
    else
      source.linked->SetString(source.value.AsString());
  }
  for (const auto& [field, value] : m_constants) field->SetString(*value);
}

void RdmStoreTab::LoadChildRecords() {
  ClearStore();
  // Each parent record's group takes its id as the key.
  const RecListType& parents = m_parent->m_store.Items();
  LinkSetter links(*this, true);
  for (const _RecItemType* parent : parents) {
    links.Apply(parent);
    // The child is selected by its link key with move 5; a parent record for which Select fails
    // gets no group.
    if (!RdmTable::Select(m_linkKey, 5)) continue;
    while (RdmTable::Next())
      if (PassesLinkFilters()) StoreCurrent(parent->id);
  }
  // The last row read is still in the fields and no position names it, so the fields are cleared.
  ClearOwnFields();
}

bool RdmStoreTab::PassesLinkFilters() {
  for (const LinkFilter& filter : m_linkFilters)
    if (CompareNoCase(GetField(filter.first).GetText(), filter.second) != 0) return false;
  return true;
}

void RdmStoreTab::SetLinkValues() {
  for (const LinkPair& pair : m_linkPairs)
    GetField(pair.second).SetString(m_parent->GetField(pair.first).AsString());
  for (const auto& [field, value] : m_linkConstants) GetField(field).SetString(value);
}

void RdmStoreTab::LoadGroup(int parentRecordId) {
  CurrentKeeper keeper(this);
  // A current record of the group is read again under a new id: it is found
  // again by its unique key.
  const _RecItemType* current = CurrentItem();
  // A re-read happens only when the current record belongs to this group; its key texts are taken
  // before the group is cleared.
  const bool reread = current != nullptr && current->parentKey == parentRecordId;
  const StringVector key = reread ? UniqueKeyTexts(current) : StringVector();
  // Until a loaded record matches, the keeper treats the current record as gone. With no parent
  // record it stays gone, so the keeper's destructor stands on nothing.
  if (reread) keeper.Follow(-1);
  // The old group and every group below its records leave the store.
  ClearGroup(parentRecordId, true, true);
  // The link values are those of the group's own parent record, which need
  // not be the parent's current one.
  const _RecItemType* parent = m_parent->m_store.Find(parentRecordId);
  if (parent == nullptr) return;
  LinkSetter(*this, false).Apply(parent);
  // The filters hold for a re-read group as they held when the tree loaded.
  if (RdmTable::Select(m_linkKey, 5))
    while (RdmTable::Next())
      if (PassesLinkFilters()) StoreCurrent(parentRecordId);
  BackUpGroup(parentRecordId);
  _MapItemType* group = m_store.FindGroup(parentRecordId);
  if (group == nullptr) return;
  const RecListType items = group->items;
  for (const _RecItemType* item : items) {
    // The first record whose unique-key texts equal the saved ones becomes the one followed. The
    // key is empty without a re-read or without a unique key, so nothing is matched then.
    if (!key.empty() && keeper.Id() == -1 && UniqueKeyTexts(item) == key) keeper.Follow(item->id);
    Unpack(item);
    // Each record is unpacked before its children's groups are refreshed, so their links read its
    // values. The keeper later restores the fields and puts the followed record's children before
    // their first record.
    RefreshChildren(1, item->id);
  }
}

void RdmStoreTab::BackUpGroup(int key) {
  if (!m_backupExists) return;
  if (const _MapItemType* kept = m_backupStore.FindGroup(key)) {
    // The backup's old copy of the group is removed first, so the group is not held twice.
    m_backupStore.RemoveItems(kept->items);
    m_backupStore.EraseGroup(key);
  }
  if (const _MapItemType* group = m_store.FindGroup(key))
    for (const _RecItemType* item : group->items) m_backupStore.AddCopy(item);
}

bool RdmStoreTab::RefreshChildren(byte throwIfMissing, int recordId) {
  bool result = true;
  for (auto& [alias, child] : m_children) {
    if (child->m_currentGroupKey == recordId) {
      // After the first failing ReRead the result stays false, and further children on this group
      // are not re-read; children on another group still load it.
      if (result) result = child->ReRead(throwIfMissing);
    } else {
      child->LoadGroup(recordId);
    }
  }
  return result;
}

void RdmStoreTab::ClearGroup(int key, bool remove, bool recurse) {
  _MapItemType* group = m_store.FindGroup(key);
  if (group == nullptr) return;
  CurrentKeeper keeper(this);
  // The keeper restores the current record, or the fields, after the removal.
  FClearByThisBuffer(group->items, remove, recurse);
  if (remove) m_store.EraseGroup(key);
}

void RdmStoreTab::FClearByThisBuffer(const RecListType& list, bool remove, bool recurse) {
  // Removing records without recursing would leave their children's groups keyed by ids that no
  // longer exist.
  if (remove && !recurse)
    throw DbDescError(2012, At("RdmStoreTab::FClearByThisBuffer", 238), StringVector(m_alias));
  if (recurse)
    for (const _RecItemType* item : list) ClearChildGroups(item->id);
  if (remove) m_store.RemoveItems(list);
}

void RdmStoreTab::ClearChildGroups(int recordId) {
  for (auto& [alias, child] : m_children) child->ClearGroup(recordId, true, true);
}

void RdmStoreTab::ClearChildGroupsOfCurrent() {
  if (const _RecItemType* item = CurrentItem()) ClearChildGroups(item->id);
}

_RecItemType* RdmStoreTab::CurrentItem() {
  RecListType* list = nullptr;
  int* position = nullptr;
  // There is no item without a current list, as in master-dependency mode without the group, or
  // with a position outside it, such as -1 or the list's size.
  if (!GetCurrentList(list, position) || *position < 0 || *position >= int(list->size()))
    return nullptr;
  return (*list)[size_t(*position)];
}

void RdmStoreTab::StandOn(int id) {
  RecListType* list = nullptr;
  int* position = nullptr;
  if (GetCurrentList(list, position)) {
    // The current list is searched by id one item at a time; LoadAt loads the match and sets the
    // position.
    auto it = std::find_if(list->begin(), list->end(),
                           [id](const _RecItemType* item) { return item->id == id; });
    if (it != list->end()) {
      LoadAt(int(it - list->begin()), *list, *position);
      return;
    }
  }
  StandOnNothing();
}

void RdmStoreTab::StandOnNothing() {
  CurrentPosition() = -1;
  ClearOwnFields();
  for (auto& [alias, child] : m_children) {
    // Only master-dependency children lose their group; a child outside that mode stays on its
    // record.
    if (!child->m_masterDepMode) continue;
    child->m_currentGroupKey = -1;
    child->StandOnNothing();
  }
}

void RdmStoreTab::ShiftForRemoval(const RecListType& list, int& position,
                                  const _RecItemType* item) {
  if (position < 0) return;
  // When the position itself is removed, it falls to the record before. For example, position 3
  // becomes 2 when index 1 or 3 goes, and stays 3 when index 5 goes.
  if (size_t(position) < list.size() && list[size_t(position)] == item) {
    --position;
    return;
  }
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end() && it - list.begin() < position) --position;
}

void RdmStoreTab::ShiftOtherPosition(const _RecItemType* item) {
  // In master-dependency mode the store position is the one not current, and outside it the group
  // position is.
  if (m_masterDepMode) {
    ShiftForRemoval(m_store.Items(), m_storePosition, item);
  } else if (_MapItemType* group = m_store.FindGroup(m_currentGroupKey)) {
    ShiftForRemoval(group->items, m_groupPosition, item);
  }
}

StringVector RdmStoreTab::UniqueKeyTexts(const _RecItemType* item) {
  StringVector texts;
  const std::string unique = GetUniqueKeyName();
  if (unique.empty()) return texts;
  StringVector names;
  GetKeyFieldList(unique, names);
  // Unpacking overwrites the fields, so callers keep a CurrentKeeper around this, as LoadGroup
  // does.
  Unpack(item);
  GetFieldTexts(std::vector<std::string>(names.begin(), names.end()), texts);
  return texts;
}

RdmStoreTab::CurrentKeeper::CurrentKeeper(RdmStoreTab* table) : m_table(table) {
  const _RecItemType* item = table->CurrentItem();
  m_stoodOn = item != nullptr;
  m_id = m_stoodOn ? item->id : -1;
  // Without a record to return to, the field values are packed so they can be restored.
  if (!m_stoodOn) m_values = table->PackCurrent();
}

RdmStoreTab::CurrentKeeper::~CurrentKeeper() {
  if (!m_stoodOn) {
    m_table->Unpack(m_values.data());
    return;
  }
  m_table->StandOn(m_id);
  // Children are repositioned only after a Follow, and only when the record was found again.
  if (m_followed && m_table->CurrentItem() != nullptr) m_table->SetChilds(5, m_id);
}

bool RdmStoreTab::GetCurrentList(RecListType*& list, int*& position) {
  if (!m_masterDepMode) {
    list = &m_store.Items();
    position = &m_storePosition;
    return true;
  }
  _MapItemType* group = m_store.FindGroup(m_currentGroupKey);
  if (group == nullptr) return false;
  list = &group->items;
  position = &m_groupPosition;
  return true;
}

// ---- The logical record ----

bool RdmStoreTab::RefindRecord(const std::vector<std::string>& names, const StringVector& texts) {
  RecListType& items = m_store.Items();
  for (size_t index = 0; index < items.size(); ++index) {
    // The whole store is searched in order, unpacking each record and comparing the texts of the
    // named fields.
    Unpack(items[index]);
    StringVector now;
    GetFieldTexts(names, now);
    if (now != texts) continue;
    m_storePosition = int(index);
    m_groupPosition = -1;
    // The group position is set only when the current group holds the match; otherwise it stays
    // -1.
    if (_MapItemType* group = m_store.FindGroup(m_currentGroupKey)) {
      RecListType& list = group->items;
      auto it = std::find(list.begin(), list.end(), items[index]);
      if (it != list.end()) m_groupPosition = int(it - list.begin());
    }
    // The fields show what the position now names: in master-dependency
    // mode, a record found outside the current group is no current record.
    if (GetPosition() == -1) ClearOwnFields();
    return true;
  }
  // The last record searched is in the fields: the table stands on none.
  if (!SetPosition(-1)) {
    // When SetPosition(-1) reports failure, the group position and the fields are reset here
    // directly.
    m_groupPosition = -1;
    ClearOwnFields();
  }
  return false;
}

RecSentry::RecSentry(RdmStoreTab* table) : m_table(table), m_uncaught(std::uncaught_exceptions()) {
  // Active only with rtoKeepRecord and a current record; the unique key's texts are taken now,
  // before the operation changes the store.
  m_active = table->GetTableOptions().Contains(rtoKeepRecord) && table->GetPosition() != -1;
  if (!m_active) return;
  const std::string unique = table->GetUniqueKeyName();
  if (unique.empty()) return;
  StringVector names;
  table->GetKeyFieldList(unique, names);
  m_names.assign(names.begin(), names.end());
  table->GetFieldTexts(m_names, m_texts);
}

RecSentry::~RecSentry() noexcept(false) {
  // Without the option, a current record or a unique key there is nothing to find again.
  if (!m_active || m_names.empty()) return;
  try {
    m_table->RefindRecord(m_names, m_texts);
  } catch (...) {
    // While another exception is already unwinding, a second one leaving a destructor would call
    // std::terminate, so it is swallowed; otherwise the search's failure is passed on.
    if (std::uncaught_exceptions() > m_uncaught) return;
    throw;
  }
}
