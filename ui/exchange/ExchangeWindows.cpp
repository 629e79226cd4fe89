/*
 * Builds the four shared windows without a parent and owns them until this object is destroyed.
 */
#include "ui/exchange/ExchangeWindows.h"

#include "ui/exchange/DescConfForm.h"
#include "ui/exchange/HelpForm.h"
#include "ui/exchange/ItemEditForm.h"
#include "ui/exchange/TimeBorderForm.h"

ExchangeWindows::ExchangeWindows()
    : m_descConf(std::make_unique<TDescConfForm>())
    , m_help(std::make_unique<THelpForm>())
    , m_timeBorder(std::make_unique<TTimeBorderForm>())
    , m_itemEdit(std::make_unique<TItemEditForm>())
{ }

// Defaulted here because unique_ptr needs the complete form types to delete them.
ExchangeWindows::~ExchangeWindows() = default;
