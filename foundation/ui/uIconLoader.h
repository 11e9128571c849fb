#pragma once
// The program's images: icons carried with the program under names such as
// "ICO_FOLDER", loaded as images or into image lists.

#include "uException.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPixmap>

TOLV_DECLARE_EXCEPTION(EResNotFound, Exception);

// A list of equally sized images addressed by index (the toolbars' image lists).
class TImageList
{
public:
    explicit TImageList(int width = 24, int height = 24) : FWidth(width), FHeight(height) {}
    int Add(const QPixmap &image);
    int Count() const { return int(FImages.size()); }
    const QPixmap &Image(int index) const { return FImages.at(index); }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

private:
    int FWidth;
    int FHeight;
    QList<QPixmap> FImages;
};

// The named image at its own size; raises EResNotFound for an unknown name.
QImage LoadPngResource(const QString &name);
// The named image drawn, scaled smoothly, on a width x height background.
QImage LoadScaledResourceImage(const QString &name, int width, int height, const QColor &background);
// Adds the named image to the list; returns its index.
int AddPngResource(TImageList &list, const QString &name);
// Image 0 "ICO_FOLDER_CLOSED", image 1 "ICO_FOLDER".
TImageList LoadFolderImageList();
// The main window's toolbar images, in toolbar order.
TImageList CreateToolbarImageList();
// The message window's six drawn view images, the diskette and the close cross.
TImageList CreateMessageToolbarImages();
TImageList CreateSaveImage();
TImageList CreateCloseImage();
