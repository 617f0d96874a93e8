#pragma once

#include <QDialog>

// The employee's one window (placeholder until the form lands).
class QuillonClientDialog : public QDialog
{
    Q_OBJECT
public:
    explicit QuillonClientDialog(QWidget *parent = nullptr);
};
