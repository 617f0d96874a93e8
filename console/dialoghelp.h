#pragma once

#include <QDialog>

namespace Ui {
class DialogHelp;
}

// Explains the system's modules; EXIT or closing only hides it.
class DialogHelp : public QDialog
{
    Q_OBJECT

public:
    explicit DialogHelp(QWidget *parent = nullptr);
    ~DialogHelp() override;

private slots:
    void on_pushButton_clicked();

private:
    Ui::DialogHelp *ui;
};
