// Where a save dialog opens: a proposed bare name goes into the folder of the
// last file saved, else into the documents folder; a path of its own stays.
#include "uDialogService.h"

#include <gtest/gtest.h>

namespace {

struct TPlaceCase
{
    const char *FileName, *LastFolder, *Documents, *Expected;
};

class SaveDialogPlace : public ::testing::TestWithParam<TPlaceCase>
{
};

TEST_P(SaveDialogPlace, StartsWhereTheUserExpects)
{
    const TPlaceCase &c = GetParam();
    EXPECT_EQ(SaveDialogStartPath(QString::fromUtf8(c.FileName), QString::fromUtf8(c.LastFolder),
                                  QString::fromUtf8(c.Documents)),
              QString::fromUtf8(c.Expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveDialogPlace,
    ::testing::Values(
        // First save of the run: the documents folder.
        TPlaceCase{"Réunion de lundi.eml", "", "/home/anne/Documents", "/home/anne/Documents/Réunion de lundi.eml"},
        // Later saves: where the last file went.
        TPlaceCase{"facture.pdf", "/srv/partage/compta", "/home/anne/Documents", "/srv/partage/compta/facture.pdf"},
        // A proposal that already names its folder keeps it.
        TPlaceCase{"/tmp/export/profil.tolvprofile", "/srv/partage", "/home/anne/Documents",
                   "/tmp/export/profil.tolvprofile"},
        // No name proposed: the folder alone.
        TPlaceCase{"", "", "/home/anne/Documents", "/home/anne/Documents"},
        TPlaceCase{"", "/srv/partage", "/home/anne/Documents", "/srv/partage"}));

} // namespace
