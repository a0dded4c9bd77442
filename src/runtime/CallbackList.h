#pragma once

#include <list>

// An ordered list of host registrations that may be changed from inside its
// own notification walk: a callback can remove its own or any other
// registration, or add one, without invalidating the walk. Removals made
// during a walk take effect (the node is skipped) at once and are purged when
// the outermost walk ends.
template <typename Node> class CallbackList {
public:
    void Append(const Node& node) { m_entries.push_back(Entry{node, false}); }

    // Removes the first live node for which matches(node) is true.
    template <typename Pred> void RemoveFirst(Pred matches) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->removed || !matches(it->node))
                continue;
            if (m_walkDepth > 0) {
                it->removed = true;
                m_purgePending = true;
            } else {
                m_entries.erase(it);
            }
            return;
        }
    }

    template <typename Fn> void ForEach(Fn call) {
        ++m_walkDepth;
        try {
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if (!it->removed)
                    call(it->node);
            }
        } catch (...) {
            EndWalk();
            throw;
        }
        EndWalk();
    }

    void Clear() {
        if (m_walkDepth > 0) {
            for (Entry& e : m_entries)
                e.removed = true;
            m_purgePending = true;
        } else {
            m_entries.clear();
        }
    }

    bool Empty() const {
        for (const Entry& e : m_entries) {
            if (!e.removed)
                return false;
        }
        return true;
    }

private:
    struct Entry {
        Node node;
        bool removed;
    };

    void EndWalk() {
        if (--m_walkDepth == 0 && m_purgePending) {
            m_entries.remove_if([](const Entry& e) { return e.removed; });
            m_purgePending = false;
        }
    }

    std::list<Entry> m_entries;
    int m_walkDepth = 0;
    bool m_purgePending = false;
};
