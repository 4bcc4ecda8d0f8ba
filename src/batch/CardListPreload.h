// Reading the card-list file on a worker thread while the window is still being built. The file
// is read, decoded and sorted exactly as LoadCardListFile does it; the window then takes the
// finished list at the point where it would otherwise have read the file itself.
#pragma once

#include "batch/CardList.h"
#include "batch/CardListFile.h"
#include "threads/HelperThread.h"

#include <QString>

#include <future>

class CardListPreload {
  public:
    CardListPreload() = default;
    // Waits for a read still running: the thread never outlives its result.
    ~CardListPreload();
    CardListPreload(const CardListPreload &) = delete;
    CardListPreload &operator=(const CardListPreload &) = delete;

    // Starts reading fileName. Where no thread can be started, nothing is read ahead and
    // holds() stays false, so that the caller reads the file itself.
    void start(const QString &fileName);
    // Whether a read of fileName was started and not yet taken.
    bool holds(const QString &fileName) const;
    // Waits for the read, moves its entries into list and gives its result, as LoadCardListFile
    // would have; holds() is false from then on. An exception thrown by the read comes out here.
    CardListReadResult take(CardList &list);

  private:
    struct Loaded {
        CardList list;
        CardListReadResult result;
    };
    QString m_fileName;
    std::future<Loaded> m_loaded;
    HelperThread m_thread;
};
