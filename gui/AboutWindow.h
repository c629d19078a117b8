#pragma once

#include "gui/Form.h"

class QLabel;
class QLineEdit;

namespace patapata {

// Form6 "About": the picture, the program's name and version, a credit line
// and an identifier. It has no behaviour of its own.
class AboutWindow : public Form
{
    Q_OBJECT
public:
    AboutWindow();

private:
    QLabel* m_picture1 = nullptr;
    QLineEdit* m_text1 = nullptr;
    QLineEdit* m_text2 = nullptr;
    QLineEdit* m_text3 = nullptr;
};

} // namespace patapata
