#pragma once

// The columns of a test's data rows in one statement, in order:
// addColumns<int, QString>({"code", "name"}).
#include <QtTest>

#include <initializer_list>

template <typename... T>
void addColumns(std::initializer_list<const char*> names)
{
    Q_ASSERT(names.size() == sizeof...(T));
    auto name = names.begin();
    (QTest::addColumn<T>(*name++), ...);
}
