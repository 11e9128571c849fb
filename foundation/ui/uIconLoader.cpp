/*
 * Turns named SVG resources under :/icons into images, either at their own size or drawn onto a
 * background at a given size, and fills TImageList objects with them. A few toolbar images are
 * instead painted by code onto 24 x 24 images. Every resource load goes through Renderer, which
 * raises EResNotFound when the file is absent or will not load, so one bad name abandons the whole
 * list being built. TImageList::Add brings each image to the list's width and height, so a list
 * holds images of one size in the order they were added.
 */
#include "uIconLoader.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSvgRenderer>

namespace {

QString ResourcePath(const QString &name)
{
    // A name such as ICO_FOLDER maps to :/icons/ICO_FOLDER.svg; the name itself is not checked.
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

QSvgRenderer &Renderer(QSvgRenderer &r, const QString &name)
{
    const QString path = ResourcePath(name);
    // The existence check runs first, so load is only tried on a path that exists, and a missing
    // file and one that fails to load both end in the same exception.
    if (!QFile::exists(path) || !r.load(path))
        throw EResNotFound(QStringLiteral("Ressource introuvable : %1").arg(name));
    return r;
}

QColor WindowColour()
{
    // Read again on each call, so drawn images take the Base colour of the palette in force when
    // they are built.
    return QApplication::palette().color(QPalette::Base);
}

// A 24 x 24 image on the window colour, drawn by fn.
template <typename Fn>
QPixmap Drawn(Fn fn)
{
    // The image is filled opaque rather than transparent, so drawn images carry the window colour
    // as their background. The 24 x 24 size matches TImageList's default, so Add stores them
    // unscaled.
    QImage img(24, 24, QImage::Format_ARGB32_Premultiplied);
    img.fill(WindowColour());
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    fn(p);
    p.end();
    return QPixmap::fromImage(img);
}

QPen Pen(const QColor &c, int width = 1)
{
    QPen pen(c);
    pen.setWidth(width);
    return pen;
}

void DrawCentredText(QPainter &p, const QString &text, const QColor &c)
{
    // The monospace style hint lets the platform pick any fixed-width face when this family is not
    // found.
    QFont f(QStringLiteral("Monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setPointSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter | Qt::TextSingleLine, text);
}

// Ellipse by its bounding corners, as the drawings are given.
QRectF Box(int l, int t, int r, int b)
{
    // Turns corners into a width and height: Box(3, 5, 7, 9) is the rectangle at (3, 5) sized 4 x
    // 4.
    return QRectF(l, t, r - l, b - t);
}

} // namespace

int TImageList::Add(const QPixmap &image)
{
    // An image already at the list's size is stored as given. Any other size is stretched to it
    // without keeping the aspect ratio, so a 32 x 16 image in a 24 x 24 list becomes 24 x 24.
    FImages.append(image.size() == QSize(FWidth, FHeight)
                       ? image
                       : image.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Images are only appended, so the new one's index is the last position.
    return int(FImages.size()) - 1;
}

QImage LoadPngResource(const QString &name)
{
    QSvgRenderer r;
    Renderer(r, name);
    // The image takes the SVG's default size and starts transparent, so areas the drawing leaves
    // empty stay see-through.
    QImage img(r.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    r.render(&p);
    return img;
}

QImage LoadScaledResourceImage(const QString &name, int width, int height, const QColor &background)
{
    QSvgRenderer r;
    Renderer(r, name);
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(background);
    QPainter p(&img);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing fills the whole width x height rectangle over the background colour.
    r.render(&p, QRectF(0, 0, width, height));
    return img;
}

int AddPngResource(TImageList &list, const QString &name)
{
    // The image goes through Add, so it is rescaled when the SVG's default size differs from the
    // list's.
    return list.Add(QPixmap::fromImage(LoadPngResource(name)));
}

TImageList LoadFolderImageList()
{
    TImageList list;
    AddPngResource(list, QStringLiteral("ICO_FOLDER_CLOSED"));
    AddPngResource(list, QStringLiteral("ICO_FOLDER"));
    return list;
}

TImageList CreateToolbarImageList()
{
    TImageList list;
    // The order of names is the index order: the first name becomes image 0 and the last image 14.
    for (const char *name : {"ICO_MAIL_WRITE", "ICO_MAIL_OUT", "ICO_MAIL_FORWARD", "ICO_MAIL_ATTACHMENT",
                             "ICO_FOLDER_INTO", "ICO_MAIL", "ICO_MAIL_NEW", "ICO_FOLDER_REFRESH", "ICO_MAIL_DELETE",
                             "ICO_MAIL_EXCHANGE", "ICO_NAV_DOWN_RED", "ICO_NAV_UP_GREEN", "ICO_PRINTER",
                             "ICO_DISK_BLUE", "ICO_TEXT_RICH_COLORED"})
        AddPngResource(list, QString::fromLatin1(name));
    return list;
}

TImageList CreateMessageToolbarImages()
{
    // Six images are added below, at indexes 0 to 5 in the order they appear.
    const QColor blue(30, 90, 190), grey(80, 80, 80), midGrey(90, 90, 90);
    TImageList list;
    list.Add(Drawn([&](QPainter &p) { DrawCentredText(p, QStringLiteral("</>"), blue); }));
    list.Add(Drawn([&](QPainter &p) {
        p.setPen(Pen(grey, 2));
        p.drawLine(4, 6, 20, 6);
        p.drawLine(4, 12, 20, 12);
        p.drawLine(4, 18, 14, 18);
    }));
    list.Add(Drawn([&](QPainter &p) {
        p.setPen(Pen(blue));
        p.setBrush(blue);
        // Three filled 4 x 4 dots, one beside each of the three lines drawn next.
        p.drawEllipse(Box(3, 5, 7, 9));
        p.drawEllipse(Box(3, 11, 7, 15));
        p.drawEllipse(Box(3, 17, 7, 21));
        p.setBrush(Qt::NoBrush);
        p.setPen(Pen(grey, 2));
        p.drawLine(10, 7, 20, 7);
        p.drawLine(10, 13, 20, 13);
        p.drawLine(10, 19, 20, 19);
    }));
    list.Add(Drawn([&](QPainter &p) { DrawCentredText(p, QStringLiteral("{ }"), midGrey); }));
    list.Add(Drawn([&](QPainter &p) {
        // A person: head and the upper half of a body.
        p.setPen(Pen(blue));
        p.setBrush(blue);
        p.drawEllipse(Box(8, 3, 16, 11));
        // Angles are in sixteenths of a degree, so 180 * 16 is the upper half circle. Its flat
        // edge lies on the box's middle line at y 21, inside the image.
        p.drawPie(Box(2, 12, 22, 30), 0, 180 * 16);
    }));
    list.Add(Drawn([&](QPainter &p) {
        // A picture: frame, sun and hills.
        p.setPen(Pen(midGrey));
        p.drawRect(Box(1, 3, 23, 21));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 200, 40));
        p.drawEllipse(Box(4, 6, 10, 12));
        p.setPen(Pen(midGrey));
        p.setBrush(QColor(90, 150, 90));
        const QPoint hills[] = {{2, 19}, {10, 9}, {15, 14}, {19, 10}, {22, 19}};
        // Five points, matching the array length; the polygon closes back to the first point.
        p.drawPolygon(hills, 5);
    }));
    return list;
}

TImageList CreateSaveImage()
{
    const QColor fill(60, 100, 170), outline(40, 70, 130);
    TImageList list;
    list.Add(Drawn([&](QPainter &p) {
        p.setPen(Pen(outline));
        p.setBrush(fill);
        p.drawRect(Box(3, 3, 21, 21));
        // The inner rectangle is filled with the window colour, so it matches the image
        // background.
        p.setBrush(WindowColour());
        p.drawRect(Box(7, 3, 17, 10));
        p.setBrush(fill);
        p.drawRect(Box(6, 13, 18, 21));
    }));
    return list;
}

TImageList CreateCloseImage()
{
    TImageList list;
    list.Add(Drawn([&](QPainter &p) {
        // A 3-pixel pen draws the two diagonals, which cross at the centre of the image.
        p.setPen(Pen(QColor(170, 40, 40), 3));
        p.drawLine(5, 5, 19, 19);
        p.drawLine(19, 5, 5, 19);
    }));
    return list;
}
