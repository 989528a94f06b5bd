#include "runwindow.h"

#include "text.h"

#include <QGridLayout>
#include <QPlainTextEdit>

RunWindow::RunWindow()
    : QWidget(nullptr), textare2(make_text_area(44, 81, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(650, 700);
    setWindowTitle(QStringLiteral("Brelk_RUN.Brelk"));

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(textare2, 0, 0, Qt::AlignLeft | Qt::AlignTop);
}
