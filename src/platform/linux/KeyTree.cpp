/*
 * Implements the key tree as a trie of keys indexed by case-folded name. Each key holds its values
 * in first-write order and the settings-file lines that could not be read. Every lookup splits the
 * path and walks from the root one part at a time, so "A\b" and "a/B" reach the same key. Value
 * names match case-insensitively by a linear scan. Each unread line records how many values stand
 * before it, and WriteValue and DeleteValue shift those counts so the file writer can put the
 * lines back among the values.
 */
#include "KeyTree.h"

#include <algorithm>

namespace platform {

KeyTree::KeyTree() : m_root(std::make_unique<Key>()) {}

QStringList KeyTree::Split(const QString& path)
{
    QString p = path;
    // With SkipEmptyParts, "\a\\b\" gives [a, b] and an empty path gives an empty list, which Find
    // and CreateKey treat as the root.
    p.replace(u'/', u'\\');
    return p.split(u'\\', Qt::SkipEmptyParts);
}

KeyTree::Key* KeyTree::Find(const QString& path) const
{
    Key* k = m_root.get();
    for (const QString& part : Split(path)) {
        auto it = k->children.find(part.toCaseFolded());
        if (it == k->children.end())
            return nullptr;
        k = it->second.get();
    }
    return k;
}

bool KeyTree::CreateKey(const QString& path)
{
    Key* k = m_root.get();
    for (const QString& part : Split(path)) {
        // operator[] inserts an empty slot for a new part, filled just below; an existing key
        // keeps the name it was first created with, so a later spelling in other case does not
        // rename it.
        auto& slot = k->children[part.toCaseFolded()];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = part;
        }
        k = slot.get();
    }
    // Always true: any missing part along the path is created.
    return true;
}

bool KeyTree::KeyExists(const QString& path) const
{
    return Find(path) != nullptr;
}

std::optional<StoredValue> KeyTree::ReadValue(const QString& path, const QString& name) const
{
    const Key* k = Find(path);
    if (!k)
        return std::nullopt;
    for (const auto& [n, v] : k->values)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return std::nullopt;
}

bool KeyTree::WriteValue(const QString& path, const QString& name, const StoredValue& value)
{
    Key* k = Find(path);
    if (!k)
        return false;
    for (auto& [n, v] : k->values)
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            v = value;
            return true;
        }
    // A new value goes at the end of the key, or right after the last line
    // of the same name that could not be read, which stays as it was.
    auto same = std::find_if(k->unread.rbegin(), k->unread.rend(), [&](const Key::UnreadLine& line) {
        return !line.valueName.isEmpty() && line.valueName.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (same == k->unread.rend()) {
        k->values.emplace_back(name, value);
        return true;
    }
    // Example: values [A, B] and unread lines at positions 1 (named C) and 2. Writing C inserts at
    // index 1, giving [A, C, B]; the line after the match moves from 2 to 3, while the matched
    // line stays at 1 and still stands just before C.
    const std::size_t position = same->position;
    k->values.emplace(k->values.begin() + std::ptrdiff_t(position), name, value);
    for (auto later = same.base(); later != k->unread.end(); ++later)
        ++later->position;
    return true;
}

void KeyTree::KeepUnreadLine(const QString& path, const QString& valueName, const QByteArray& line)
{
    CreateKey(path);
    // Cannot be null here, since CreateKey has just made the path.
    Key* k = Find(path);
    k->unread.push_back({valueName, line, k->values.size()});
}

bool KeyTree::DeleteValue(const QString& path, const QString& name)
{
    Key* k = Find(path);
    if (!k)
        return false;
    for (auto it = k->values.begin(); it != k->values.end(); ++it)
        if (it->first.compare(name, Qt::CaseInsensitive) == 0) {
            // Lines after the erased value move back by one; a line at exactly this position
            // stays, still before whatever now follows it.
            const std::size_t position = std::size_t(it - k->values.begin());
            k->values.erase(it);
            for (Key::UnreadLine& line : k->unread)
                if (line.position > position)
                    --line.position;
            return true;
        }
    return false;
}

QStringList KeyTree::ValueNames(const QString& path) const
{
    QStringList names;
    if (const Key* k = Find(path))
        for (const auto& [n, v] : k->values)
            names << n;
    return names;
}

QStringList KeyTree::SubKeys(const QString& path) const
{
    QStringList names;
    if (const Key* k = Find(path))
        for (const auto& [folded, child] : k->children)
            names << child->name;
    return names;
}

bool KeyTree::DeleteKey(const QString& path)
{
    QStringList parts = Split(path);
    // An empty path names the root, which cannot be deleted.
    if (parts.isEmpty())
        return false;
    const QString last = parts.takeLast();
    Key* parent = Find(parts.join(u'\\'));
    if (!parent)
        return false;
    // Erasing the owning pointer frees the whole subtree with its values and unread lines.
    return parent->children.erase(last.toCaseFolded()) > 0;
}

void KeyTree::Clear()
{
    // Replacing the root also drops the unread lines kept at the root.
    m_root = std::make_unique<Key>();
}

} // namespace platform
