/*
 * The list is filled, filtered, sorted and selected here. ItemListModel keeps only a pointer to
 * the logic's entries and a vector of indices into them, so filtering and sorting move ints and
 * never entries. Populate builds one entry for each object on each SIMM, with its search text from
 * SetEntryName. Refill, SetFilter and SetSortColumn each rebuild the shown rows, reset the model,
 * forget the selected row and select the accepted key again. The view's selection passes through
 * UserSelectedRow to DeliverSelection, which asks the client; m_suppress keeps the logic's own
 * selections from being offered back.
 */
#include "ui/controls/ItemListLogic.h"

#include "core/ObjectKind.h"
#include "module/ProteusData.h"
#include "ui/framework/ControlListener.h"
#include "ui/framework/Popup.h"
#include "ui/framework/StackWaitCursor.h"

#include <algorithm>
#include <cstdio>
#include <map>

// ------------------------------------------------------------------ model

QString ItemEntry::Id() const
{
    return ItemListLogic::IdText(Index());
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const
{
    // Before the first SetRows, and while Populate swaps the entries, there is no entries pointer
    // and every cell is empty.
    if (!m_entries || !index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    // m_rows maps a shown row to its index in the entries.
    const ItemEntry& e = (*m_entries)[size_t(m_rows[size_t(index.row())])];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0: return e.Name().toString();
        case 1: return e.Category().toString();
        case 2: return e.location;
        case 3: return e.Id();
        default: return {};
        }
    }
    if (role == Qt::ToolTipRole && tooltip)
        return tooltip(e);
    return {};
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const titles[] = {"Name", "Cat", "Location", "ID"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
        return QString::fromLatin1(titles[section]);
    return {};
}

void ItemListModel::SetRows(const std::vector<ItemEntry>* entries, std::vector<int> rows)
{
    // A reset makes attached views drop their selection and rows; the logic selects again
    // afterwards.
    beginResetModel();
    m_entries = entries;
    m_rows = std::move(rows);
    endResetModel();
}

int ItemListModel::KeyAt(int row) const
{
    if (!m_entries || row < 0 || row >= int(m_rows.size()))
        return -1;
    return (*m_entries)[size_t(m_rows[size_t(row)])].key;
}

int ItemListModel::RowOf(int key) const
{
    if (!m_entries || key < 0)
        return -1;
    // A linear scan: each SelectKey costs one pass over the shown rows.
    for (size_t r = 0; r < m_rows.size(); ++r)
        if ((*m_entries)[size_t(m_rows[r])].key == key)
            return int(r);
    return -1;
}

// ------------------------------------------------------------------ logic

ItemListLogic::ItemListLogic(int kind, ControlListener* owner, PopupListener* client)
    : ControlBase(owner), m_client(client), m_kind(kind)
{
    simmName = [this](int simmId) {
        // The owner is read at each call, so an owner given later by Attach is used.
        ProteusData* data = m_owner ? m_owner->GetModuleData() : nullptr;
        return data ? data->GetSimmName(simmId) : QString();
    };
    simmSlots = [this] {
        // The slots are copied so the returned list does not depend on the module data afterwards.
        ProteusData* data = m_owner ? m_owner->GetModuleData() : nullptr;
        std::vector<SimmSlot> list;
        if (data)
            for (const SimmSlot& s : data->hardwareConfig.GetSimms())
                list.push_back(s);
        return list;
    };
}

ItemListLogic::~ItemListLogic() = default;

QString ItemListLogic::IdText(int index)
{
    char text[24];
    // The bank is index / 128 and the number is index % 128; for example, 127 gives "0:127" and
    // 128 gives "1:000".
    std::snprintf(text, sizeof text, "%d:%03d", index / 128, index % 128);
    return QString::fromLatin1(text);
}

void ItemListLogic::Populate()
{
    // The list lives as a local for the whole call, because Populate(span) keeps pointers into it
    // in bySimm.
    const std::vector<SimmSlot> list = simmSlots ? simmSlots() : std::vector<SimmSlot>{};
    Populate(list);
}

void ItemListLogic::Populate(std::span<const SimmSlot> simms)
{
    StackWaitCursor wait;
    // The SIMMs once each (a SIMM listed twice adds nothing: the items are a
    // set of keys), in key order, with their locations and the order of those
    // ignoring case.
    std::map<int, const SimmSlot*> bySimm;
    for (const SimmSlot& slot : simms)
        bySimm.emplace(slot.simmId, &slot);
    std::map<int, QString> locations;
    std::vector<QString> places;
    for (const auto& [id, slot] : bySimm) {
        locations[id] = simmName ? simmName(id) : QString();
        places.push_back(locations[id].toCaseFolded());
    }
    std::sort(places.begin(), places.end());
    // With duplicates removed, two SIMMs of one name, ignoring case, get the same rank.
    places.erase(std::unique(places.begin(), places.end()), places.end());

    std::vector<ItemEntry> entries;
    entries.reserve(size_t(simms.size()) * 128);
    for (const auto& [id, slot] : bySimm) {
        int count = 0;
        switch (m_kind) {
        case OBJECT_PRESET: count = slot->presets; break;
        case OBJECT_INSTRUMENT: count = slot->instruments; break;
        case OBJECT_ARP: count = slot->arps; break;
        case OBJECT_SETUP: count = slot->setups; break;
        case OBJECT_DEMO: count = slot->demos; break;
        case OBJECT_RIFF: count = slot->riffs; break;
        default: break;
        }
        // An id above 0x7FFF would shift into the int key's sign bit, and a negative id would make
        // a negative key, which the lookups treat as no key.
        if (id < 0 || id > 0x7FFF)
            continue; // no room in a key
        // At most 0x10000 objects, so j reaches at most 0xFFFF and fits in the key's low 16 bits.
        count = std::clamp(count, 0, 0x10000);
        const QString& location = locations[id];
        // For example, with places {"flash", "rom"}, the location "ROM" folds to "rom" and gets
        // rank 1.
        const int rank = int(std::lower_bound(places.begin(), places.end(), location.toCaseFolded()) - places.begin());
        entries.reserve(entries.size() + size_t(count));
        for (int j = 0; j < count; ++j) {
            ItemEntry e;
            e.key = (id << 16) | j;
            e.location = location;
            e.locationRank = rank;
            SetEntryName(e, m_owner ? m_owner->GetObjectName(m_kind, id, j) : QString());
            entries.push_back(std::move(e));
        }
    }
    // The model lets go of the old entries before they are replaced, so the view never reads a row
    // list that points into a moved vector.
    m_model.SetRows(nullptr, {});
    m_entries = std::move(entries);
    Refill();
}

void ItemListLogic::SetEntryName(ItemEntry& e, const QString& name) const
{
    // Riff names split at '-' and others at ':'. For example, "Bass:Big" gives separator 4,
    // category "Bass" and name "Big". A name with no separator gives -1 and an empty category.
    const QChar separator = m_kind == OBJECT_RIFF ? QLatin1Char('-') : QLatin1Char(':');
    e.full = name.isEmpty() ? QStringLiteral("None") : name;
    e.separator = int(e.full.indexOf(separator));
    const QString idText = IdText(e.Index());
    QString search;
    search.reserve(e.full.size() + e.location.size() + idText.size() + 4);
    search += e.Category();
    search += QLatin1String(": ");
    search += e.Name();
    search += QLatin1Char(' ');
    search += e.location;
    search += QLatin1Char(' ');
    search += idText;
    // Lower case, so SetFilter's lowered text matches without regard to case through a plain
    // contains.
    e.search = std::move(search).toLower();
}

bool ItemListLogic::RefreshNames()
{
    if (!m_owner)
        return false;
    bool changed = false;
    for (ItemEntry& e : m_entries) {
        QString name = m_owner->GetObjectName(m_kind, e.SimmId(), e.Index());
        // The same "None" substitution as in SetEntryName, so an unnamed object does not count as
        // changed.
        if (name.isEmpty())
            name = QStringLiteral("None");
        if (name == e.full)
            continue;
        SetEntryName(e, name);
        changed = true;
    }
    if (changed)
        Refill();
    return changed;
}

bool ItemListLogic::Passes(const ItemEntry& entry) const
{
    // The user bank is SIMM 0.
    if (m_userBankOnly && entry.SimmId() != 0)
        return false;
    return m_filter.isEmpty() || entry.search.contains(m_filter);
}

void ItemListLogic::SetFilter(const QString& text)
{
    if (text == m_filter)
        return;
    const QString old = m_filter;
    m_filter = text.toLower();
    // Only a text that contains the old one can match fewer objects than it;
    // anything else (a deletion, a pasted word) may bring hidden ones back.
    m_lastThinned = m_filter.contains(old);
    if (!m_lastThinned)
        return Refill();
    std::vector<int> rows;
    rows.reserve(m_model.Rows().size());
    // The shown rows are already sorted, and keeping their order saves a sort.
    for (int i : m_model.Rows())
        if (Passes(m_entries[size_t(i)]))
            rows.push_back(i);
    m_model.SetRows(&m_entries, std::move(rows));
    // Row numbers have changed. With -1 here, SelectKey sees a different row and shows the
    // accepted key in the view again.
    m_selectedRow = -1;
    ReselectAccepted();
}

void ItemListLogic::SetUserBankOnly(bool on)
{
    if (on == m_userBankOnly)
        return;
    m_userBankOnly = on;
    Refill();
}

void ItemListLogic::SetSortColumn(int column)
{
    if (column < 0 || column > 3)
        return;
    StackWaitCursor wait;
    m_sortColumn = column;
    // Only the shown rows are sorted; the filter is kept.
    std::vector<int> rows = m_model.Rows();
    Sort(rows);
    m_model.SetRows(&m_entries, std::move(rows));
    m_selectedRow = -1;
    ReselectAccepted();
}

void ItemListLogic::Refill()
{
    StackWaitCursor wait;
    std::vector<int> rows;
    rows.reserve(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (Passes(m_entries[i]))
            rows.push_back(int(i));
    Sort(rows);
    m_model.SetRows(&m_entries, std::move(rows));
    m_selectedRow = -1;
    ReselectAccepted();
}

namespace {
int CompareText(QStringView a, QStringView b)
{
    // compare may return any negative or positive value; it is reduced to -1, 0 or 1.
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
int CompareInt(int a, int b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
// Bank first, then the number within the bank, then the location rank; two SIMMs of one name still
// tie here.
int CompareId(const ItemEntry& a, const ItemEntry& b)
{
    if (int c = CompareInt(a.Index() / 128, b.Index() / 128))
        return c;
    if (int c = CompareInt(a.Index() % 128, b.Index() % 128))
        return c;
    return CompareInt(a.locationRank, b.locationRank);
}
} // namespace

bool ItemListLogic::SortsBefore(const ItemEntry& a, const ItemEntry& b) const
{
    // Texts compare ignoring case, locations by their rank.
    int c = 0;
    switch (m_sortColumn) {
    case 0:
        // Name, then category, then location, then ID.
        if ((c = CompareText(a.Name(), b.Name())) || (c = CompareText(a.Category(), b.Category())) ||
            (c = CompareInt(a.locationRank, b.locationRank)))
            break;
        c = CompareId(a, b);
        break;
    case 1:
        if ((c = CompareText(a.Category(), b.Category())) || (c = CompareText(a.Name(), b.Name())) ||
            (c = CompareInt(a.locationRank, b.locationRank)))
            break;
        c = CompareId(a, b);
        break;
    case 2:
        if ((c = CompareInt(a.locationRank, b.locationRank)))
            break;
        c = CompareId(a, b);
        break;
    // Column 3 sorts by ID.
    default: c = CompareId(a, b); break;
    }
    // Equal texts and numbers on two SIMMs of one name: the key decides, so the order is stable.
    return c != 0 ? c < 0 : a.key < b.key;
}

void ItemListLogic::Sort(std::vector<int>& rows) const
{
    // Keys are unique, so the final key comparison in SortsBefore never calls two entries equal
    // and the order is total.
    std::sort(rows.begin(), rows.end(), [this](int a, int b) { return SortsBefore(m_entries[size_t(a)], m_entries[size_t(b)]); });
}

void ItemListLogic::ReselectAccepted()
{
    // Nothing has been accepted yet (-1), so nothing is selected.
    if (m_selectedKey >= 0)
        SelectKey(m_selectedKey);
}

void ItemListLogic::SelectKey(int key)
{
    const int row = m_model.RowOf(key);
    if (row >= 0) {
        // The view is touched only when the shown row or key differs; a key that is not shown
        // leaves the state as it is.
        if (row != m_selectedRow || key != m_selectedKey) {
            m_suppress = true;
            ShowSelectedRow(row);
            m_suppress = false;
        }
        m_selectedRow = row;
        m_selectedKey = key;
    }
}

bool ItemListLogic::UserSelectedRow(int row) const
{
    // Only a row other than the accepted one, holding a real key, and not selected by the logic
    // itself, counts as the user's choice.
    return !m_suppress && row != m_selectedRow && m_model.KeyAt(row) >= 0;
}

bool ItemListLogic::DeliverSelection(int row)
{
    const int key = m_model.KeyAt(row);
    if (key < 0)
        return false;
    // Without a client every choice is accepted. The client gets the kind, the SIMM id and the
    // index.
    const bool accepted = !m_client || m_client->OnPopupSelect(m_kind, key >> 16, key & 0xFFFF);
    if (accepted) {
        m_selectedRow = row;
        m_selectedKey = key;
        return true;
    }
    // On a refusal, the refused row is cleared and the previously accepted row, if any, is shown
    // again, both without offering them back to the client.
    m_suppress = true;
    ShowRowDeselected(row);
    if (m_selectedRow >= 0)
        ShowSelectedRow(m_selectedRow);
    m_suppress = false;
    return false;
}

void ItemListLogic::Clicked()
{
    // The accepted row is shown again; with none accepted, the view is left as it is.
    if (m_selectedRow >= 0) {
        m_suppress = true;
        ShowSelectedRow(m_selectedRow);
        m_suppress = false;
    }
}
