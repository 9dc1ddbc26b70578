/*
 * Sets up the metadata browser window of one server, titled with that server's name, and passes
 * close and other events on to QWidget unchanged.
 */
#include "schema_form.h"

#include "connections/server.h"

#include <QCloseEvent>

TSchemaForm::TSchemaForm(QWidget *AOwner, TServer *AServer, TServerNode *ANode)
    : QWidget(AOwner), Server(AServer), SchemaNode(ANode)
{
    // AServer must not be null, since its name is read here.
    setWindowTitle(AServer->Name + QStringLiteral(" [Метаданные]"));
}

TSchemaForm::~TSchemaForm() = default;

void TSchemaForm::InitTree() {}
void TSchemaForm::ClearTree() {}
void TSchemaForm::MarkStale() {}
void TSchemaForm::Copy() {}
void TSchemaForm::mnCopyClick()
{
    // The menu action does nothing beyond Copy.
    Copy();
}
void TSchemaForm::mnSelectClick() {}
void TSchemaForm::MenuTreePopup(const QPoint &) {}
void TSchemaForm::TuneSelectAction() {}

void TSchemaForm::closeEvent(QCloseEvent *AEvent)
{
    QWidget::closeEvent(AEvent);
}

bool TSchemaForm::event(QEvent *AEvent)
{
    return QWidget::event(AEvent);
}
