#include "batch/CardListPreload.h"

#include <memory>
#include <system_error>
#include <utility>

CardListPreload::~CardListPreload()
{
    m_thread.join();
}

void CardListPreload::start(const QString &fileName)
{
    m_thread.join();
    m_fileName = fileName;
    auto task = std::make_shared<std::packaged_task<Loaded()>>([fileName] {
        Loaded loaded;
        loaded.result = LoadCardListFile(fileName, loaded.list);
        return loaded;
    });
    m_loaded = task->get_future();
    try {
        m_thread = HelperThread([task] { (*task)(); });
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
