// The control as a viewer of long texts: text from UTF-8 as it is, word wrap, the
// active line shown or not.

#include "platform/code_editor.h"

#include <Qsci/qsciscintilla.h>

namespace platform
{

void TCodeEditor::SetTextUtf8(const QByteArray &AText)
{
    const bool readOnly = IsReadOnly();
    Send(QsciScintillaBase::SCI_SETREADONLY, 0);
    Send(QsciScintillaBase::SCI_CLEARALL);
    // Appended with its length, so that a zero byte does not end the text.
    Send(QsciScintillaBase::SCI_APPENDTEXT, AText.size(), AText.constData());
    Send(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    Send(QsciScintillaBase::SCI_SETREADONLY, readOnly ? 1 : 0);
    Send(QsciScintillaBase::SCI_GOTOPOS, 0);
    Send(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 0);
    Send(QsciScintillaBase::SCI_SETXOFFSET, 0);
    UpdateLineNumberWidth();
}

void TCodeEditor::SetActiveLineVisible(bool AVisible)
{
    Send(QsciScintillaBase::SCI_SETCARETLINEVISIBLE, AVisible ? 1 : 0);
}

bool TCodeEditor::WordWrap() const
{
    return Send(QsciScintillaBase::SCI_GETWRAPMODE) != QsciScintillaBase::SC_WRAP_NONE;
}

void TCodeEditor::SetWordWrap(bool AOn)
{
    // The lines on the screen are laid out once, not on every paint, and not the whole
    // text's: a long line costs its layout only while it is shown.
    Send(QsciScintillaBase::SCI_SETLAYOUTCACHE, QsciScintillaBase::SC_CACHE_PAGE);
    Send(QsciScintillaBase::SCI_SETWRAPMODE,
         AOn ? QsciScintillaBase::SC_WRAP_WORD : QsciScintillaBase::SC_WRAP_NONE);
}

} // namespace platform
