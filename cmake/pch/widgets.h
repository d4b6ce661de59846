#pragma once
// Precompiled for the libraries and programs that draw: the core set and the Qt Gui and Widgets headers they
// include most.
#include "core.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>
