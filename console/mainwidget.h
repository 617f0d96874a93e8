#pragma once

#include <QWidget>

// The console's login window (placeholder until the form lands).
class mainWidget : public QWidget
{
    Q_OBJECT
public:
    explicit mainWidget(QWidget *parent = nullptr);
};
