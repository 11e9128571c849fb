/*
 * Stamps a background load with its counter's value and account, and later checks that neither has
 * changed before its result applies.
 */
#include "uMainState.h"

TLoadStamp TMainState::StampLoad(std::atomic<int> &ASeq, TMailboxEntry *ASelected, bool ARaise)
{
    TLoadStamp stamp;
    stamp.Seq = &ASeq;
    stamp.Value = ARaise ? ASeq.fetch_add(1) + 1 : ASeq.load();
    stamp.Entry = ASelected;
    return stamp;
}

bool TMainState::LoadIsCurrent(const TLoadStamp &AStamp, TMailboxEntry *ASelectedNow)
{
    return AStamp.Seq && AStamp.Seq->load() == AStamp.Value && AStamp.Entry == ASelectedNow;
}
