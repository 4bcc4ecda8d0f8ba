/*
 * Runs LoadCardListFile on a thread of its own and hands list and result over through m_loaded,
 * whose valid() marks a read not yet taken.
 */
#include "batch/CardListPreload.h"

#include <system_error>
#include <utility>

CardListPreload::~CardListPreload()
{
    if (m_loaded.valid())
        m_loaded.wait();
}

void CardListPreload::start(const QString &fileName)
{
    if (m_loaded.valid())
        m_loaded.wait();
    m_fileName = fileName;
    try {
        m_loaded = std::async(std::launch::async, [fileName] {
            Loaded loaded;
            loaded.result = LoadCardListFile(fileName, loaded.list);
            return loaded;
        });
    } catch (const std::system_error &) {
        m_loaded = {};
    }
}

bool CardListPreload::holds(const QString &fileName) const
{
    return m_loaded.valid() && fileName == m_fileName;
}

CardListReadResult CardListPreload::take(CardList &list)
{
    // Needs a valid future, so check holds() first; get() invalidates it.
    Loaded loaded = m_loaded.get();
    list = std::move(loaded.list);
    return loaded.result;
}
