<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>Pelno</name>
    <message>
        <source>Ноль КБ</source>
        <translation>Zero KB</translation>
    </message>
    <message>
        <source>1 байт</source>
        <translation>1 byte</translation>
    </message>
    <message>
        <source>%@ байт</source>
        <translation>%@ bytes</translation>
    </message>
    <message>
        <source>КБ</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>МБ</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>ГБ</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>ТБ</source>
        <translation>TB</translation>
    </message>
    <message>
        <source>ПБ</source>
        <translation>PB</translation>
    </message>
    <message>
        <source>ЭБ</source>
        <translation>EB</translation>
    </message>
    <message>
        <source>Использование: pelnoctl [--lang ru|en] КОМАНДА [АРГУМЕНТЫ]</source>
        <translation>Usage: pelnoctl [--lang ru|en] COMMAND [ARGUMENTS]</translation>
    </message>
    <message>
        <source>Команды:</source>
        <translation>Commands:</translation>
    </message>
    <message>
        <source>показать эту справку</source>
        <translation>show this help</translation>
    </message>
    <message>
        <source>Неизвестный язык: %@</source>
        <translation>Unknown language: %@</translation>
    </message>
    <message>
        <source>Неизвестная команда: %@</source>
        <translation>Unknown command: %@</translation>
    </message>
    <message>
        <source>Ссылка подписки должна начинаться с https://</source>
        <translation>The subscription link must start with https://</translation>
    </message>
    <message>
        <source>Некорректный адрес.</source>
        <translation>Invalid address.</translation>
    </message>
    <message>
        <source>Ожидается ссылка подписки вида https://…/s/…</source>
        <translation>Expected a subscription link like https://…/s/…</translation>
    </message>
    <message>
        <source>Подписка не найдена. Проверьте ссылку — возможно, она была перевыпущена.</source>
        <translation>Subscription not found. Check the link: it may have been reissued.</translation>
    </message>
    <message>
        <source>Срок подписки истёк.</source>
        <translation>The subscription has expired.</translation>
    </message>
    <message>
        <source>Трафик подписки израсходован.</source>
        <translation>The subscription's traffic is used up.</translation>
    </message>
    <message>
        <source>Пробный период на этом устройстве уже использован. Оформите подписку у поставщика.</source>
        <translation>The trial has already been used on this device. Get a subscription from your provider.</translation>
    </message>
    <message>
        <source>Слишком много запросов. Повторите через минуту.</source>
        <translation>Too many requests. Try again in a minute.</translation>
    </message>
    <message>
        <source>Достигнут лимит устройств подписки. Отключите одно из устройств в личном кабинете.</source>
        <translation>The subscription's device limit is reached. Remove one of your devices in your account.</translation>
    </message>
    <message>
        <source>Это устройство было отключено от подписки. Добавьте её ещё раз.</source>
        <translation>This device was removed from the subscription. Add it again.</translation>
    </message>
    <message>
        <source>Сервис не узнал это устройство. Обновите подписку позже. Если не поможет, удалите её и добавьте ссылку заново.</source>
        <translation>The service did not recognise this device. Refresh the subscription later. If that does not help, remove it and add the link again.</translation>
    </message>
    <message>
        <source>Сервис отказал в доступе к подписке. Обновите её позже.</source>
        <translation>The service denied access to the subscription. Refresh it later.</translation>
    </message>
    <message>
        <source>Сервис подписки ответил ошибкой (HTTP %lld).</source>
        <translation>The subscription service returned an error (HTTP %lld).</translation>
    </message>
    <message>
        <source>Сервис прислал слишком большой ответ.</source>
        <translation>The service sent a reply that is too large.</translation>
        <source>Сервис не узнал устройство</source>
        <translation>The service did not recognise this device</translation>
    </message>
    <message>
        <source>Сервис отказал в доступе</source>
        <translation>The service denied access</translation>
    </message>
    <message>
        <source>Трафик израсходован</source>
        <translation>Traffic used up</translation>
    </message>
    <message>
        <source>Срок подписки истёк</source>
        <translation>Subscription expired</translation>
    </message>
    <message>
        <source>Подписка</source>
        <translation>Subscription</translation>
    </message>
</context>
</TS>
