#pragma once

#include <QWidget>

class QPlainTextEdit;

// The window that shows what one Run printed. It has no menu and no keys and
// is independent of every other window: closing it affects nothing else.
class RunWindow : public QWidget {
    Q_OBJECT
public:
    RunWindow();

    QPlainTextEdit *const textare2;
};
