/*
 * Keeps contact cards in memory and answers the address-book and card methods on the scripted JMAP
 * server, so tests can drive a client against a store they can also seed and inspect. The
 * constructor registers four handlers that capture this, so the store must outlive the server's
 * use of them. Cards live in a hash keyed by id, and a list holds their creation order. Query
 * pages over that list, get and set read and change the hash, and Add, Card and All reach the same
 * data under one mutex.
 */
#pragma once
// An in-memory address book speaking JMAP for Contacts on the scripted JMAP
// server, for the tests of the contact cards and of what uses them.

#include "JmapTestServer.h"

#include <QHash>
#include <QStringList>
#include <mutex>

// ContactCard/query, /get, /set and AddressBook/get over a card store kept
// in creation order; "state" changes with every change.
class CardStore
{
public:
    explicit CardStore(JmapTestServer &server,
                       TJmapJson books = TJmapJson::parse(R"([{"id": "ab1", "isDefault": true}])"))
        : FBooks(std::move(books))
    {
        server.On(QStringLiteral("AddressBook/get"), [this](const TJmapJson &) {
            // FBooks is only set in the constructor, so this handler reads it without the lock,
            // and it always reports the fixed state "b1".
            return Ok("AddressBook/get", {{"list", FBooks}, {"state", "b1"}});
        });
        server.On(QStringLiteral("ContactCard/query"), [this](const TJmapJson &args) {
            std::lock_guard<std::mutex> guard(FLock);
            const int position = args.value("position", 0);
            // The limit defaults to 500 and is clipped to FPageCap so a test can force paging:
            // with a cap of 2 and five cards, position 0 returns card1 and card2 with total 5, and
            // the client must ask again at position 2.
            const int limit = std::min(args.value("limit", 500), FPageCap);
            TJmapJson ids = TJmapJson::array();
            // A position past the end gives an empty ids array; total always counts every card, as
            // filters and sorts in the request are not read.
            for (int i = position; i < FOrder.size() && i < position + limit; ++i)
                ids.push_back(FOrder[i].toStdString());
            return Ok("ContactCard/query", {{"ids", ids}, {"position", position}, {"total", FOrder.size()}});
        });
        server.On(QStringLiteral("ContactCard/get"), [this](const TJmapJson &args) {
            std::lock_guard<std::mutex> guard(FLock);
            TJmapJson list = TJmapJson::array();
            for (const auto &id : args["ids"]) {
                const QString key = QString::fromStdString(id.get<std::string>());
                // Unknown ids are dropped silently rather than listed under notFound.
                if (FCards.contains(key))
                    list.push_back(FCards[key]);
            }
            return Ok("ContactCard/get", {{"list", list}, {"state", "s" + std::to_string(FState)}});
        });
        server.On(QStringLiteral("ContactCard/set"), [this](const TJmapJson &args) {
            std::lock_guard<std::mutex> guard(FLock);
            // oldState is the state before this call; FState goes up once per call even when
            // nothing was created, updated or destroyed.
            TJmapJson result = {{"oldState", "s" + std::to_string(FState)}};
            if (args.contains("create"))
                for (auto it = args["create"].begin(); it != args["create"].end(); ++it) {
                    // Ids come from a counter that never goes back, so a destroyed card's id is
                    // not handed out again; created maps the client's creation key to this id.
                    const QString id = QStringLiteral("card%1").arg(++FNext);
                    TJmapJson card = it.value();
                    card["id"] = id.toStdString();
                    FCards.insert(id, card);
                    FOrder.append(id);
                    result["created"][it.key()] = {{"id", id.toStdString()}};
                }
            if (args.contains("update"))
                for (auto it = args["update"].begin(); it != args["update"].end(); ++it) {
                    const QString id = QString::fromStdString(it.key());
                    if (!FCards.contains(id)) {
                        result["notUpdated"][it.key()] = {{"type", "notFound"}};
                        continue;
                    }
                    // Each update is a shallow patch: a null value removes that top-level
                    // property, and any other value replaces it whole, with no patch paths read.
                    for (auto p = it.value().begin(); p != it.value().end(); ++p) {
                        if (p.value().is_null())
                            FCards[id].erase(p.key());
                        else
                            FCards[id][p.key()] = p.value();
                    }
                    result["updated"][it.key()] = nullptr;
                }
            if (args.contains("destroy"))
                for (const auto &idJson : args["destroy"]) {
                    const QString id = QString::fromStdString(idJson.get<std::string>());
                    // Removing from both the hash and the order list keeps query and All in step;
                    // an unknown id is answered under notDestroyed.
                    if (FCards.remove(id)) {
                        FOrder.removeAll(id);
                        result["destroyed"].push_back(idJson);
                    } else {
                        result["notDestroyed"][idJson.get<std::string>()] = {{"type", "notFound"}};
                    }
                }
            ++FState;
            result["newState"] = "s" + std::to_string(FState);
            return Ok("ContactCard/set", result);
        });
    }

    // Seeds a card directly without bumping FState, so a state a client already fetched still
    // matches.
    void Add(TJmapJson card)
    {
        std::lock_guard<std::mutex> guard(FLock);
        const QString id = QStringLiteral("card%1").arg(++FNext);
        card["id"] = id.toStdString();
        FCards.insert(id, card);
        FOrder.append(id);
    }
    TJmapJson Card(const QString &id)
    {
        std::lock_guard<std::mutex> guard(FLock);
        // An unknown id yields a default-constructed TJmapJson.
        return FCards.value(id);
    }
    // Takes effect on later queries; the default of 1 << 30 leaves the request's own limit in
    // charge.
    void SetPageCap(int cap) { FPageCap = cap; }
    // Every card, in creation order.
    QList<TJmapJson> All()
    {
        std::lock_guard<std::mutex> guard(FLock);
        QList<TJmapJson> out;
        for (const QString &id : FOrder)
            out.append(FCards.value(id));
        return out;
    }

private:
    std::mutex FLock;
    TJmapJson FBooks;
    QHash<QString, TJmapJson> FCards;
    QStringList FOrder;
    int FNext = 0;
    int FState = 0;
    int FPageCap = 1 << 30;
};
