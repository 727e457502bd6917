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
        <source>Проверьте адреса DNS в настройках.</source>
        <translation>Check the DNS addresses in Settings.</translation>
    </message>
    <message>
        <source>В конфиге нет секции [Interface].</source>
        <translation>The configuration has no [Interface] section.</translation>
    </message>
    <message>
        <source>Раздельное туннелирование: список адресов пуст или домены не найдены.</source>
        <translation>Split tunnelling: the address list is empty or the domains were not found.</translation>
    </message>
    <message>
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
</context>
</TS>
