#pragma once

#include <QIcon>

// Pictures of the connection tree, by what a node shows.
enum TServerImage { siDisconnected, siConnected, siError, siEditor, siSchema };

// Pictures of the main window's actions (32x32), by the index each action uses.
enum TMainImage {
    miConnect = 0,
    miDisconnect = 1,
    miAddConnection = 2,
    miEditConnection = 3,
    miDeleteConnection = 4,
    miNewEditor = 5,
    miSettings = 6,
    miCascade = 7,
    miTileHorizontal = 8,
    miTileVertical = 9,
    miMinimizeAll = 10,
    miMaximizeAll = 11,
    miTuneConnection = 12,
    miExit = 13,
    miCloseAll = 14,
    miOpenFile = 15,
    miSchema = 16,
};

// Drawn once on first use and kept; needs a QGuiApplication.
QIcon ServerImage(TServerImage AImage);
QIcon MainImage(TMainImage AImage);

// The right-pointing arrow cursor picture (hot spot at its right tip, 15,0).
QPixmap RightArrowPixmap();
