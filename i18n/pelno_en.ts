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
        <source>Переместите %@ в папку «Программы» и запустите оттуда: macOS разрешает VPN-расширения только установленным приложениям.</source>
        <translation>Move %@ to the applications folder and start it from there: the system allows VPN extensions only for installed applications.</translation>
    </message>
    <message>
        <source>Перезагрузите Mac, чтобы завершить установку VPN-расширения.</source>
        <translation>Restart the computer to finish installing the VPN extension.</translation>
    </message>
    <message>
        <source>Установка VPN-расширения отменена.</source>
        <translation>The VPN extension installation was cancelled.</translation>
    </message>
    <message>
        <source>Разрешите расширение %@ в Системных настройках и подключитесь снова.</source>
        <translation>Allow the %@ extension in the system settings and connect again.</translation>
    </message>
    <message>
        <source>Не удалось установить VPN-расширение: %@</source>
        <translation>Could not install the VPN extension: %@</translation>
    </message>
    <message>
        <source>Туннель: %@</source>
        <translation>Tunnel: %@</translation>
    </message>
    <message>
        <source>Система: %@</source>
        <translation>System: %@</translation>
    </message>
    <message>
        <source>Профиль VPN недоступен. Выберите его снова.</source>
        <translation>The VPN profile is unavailable. Choose it again.</translation>
    </message>
    <message>
        <source>Подключено</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Сервер не отвечает</source>
        <translation>Server not responding</translation>
    </message>
    <message>
        <source>Подключение…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>Отключение…</source>
        <translation>Disconnecting…</translation>
    </message>
    <message>
        <source>Отключено</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Сервер не отвечает. Выберите другой сервер.</source>
        <translation>The server is not responding. Choose another server.</translation>
    </message>
    <message>
        <source>Расширение не ответило.</source>
        <translation>The extension did not reply.</translation>
    </message>
    <message>
        <source>Диагностика: %@</source>
        <translation>Diagnostics: %@</translation>
    </message>
    <message>
        <source>Команды PreUp, PostUp, PreDown и PostDown в конфиге не поддерживаются.</source>
        <translation>PreUp, PostUp, PreDown and PostDown commands are not supported in the configuration.</translation>
    </message>
    <message>
        <source>Проверьте PrivateKey и PublicKey в конфиге.</source>
        <translation>Check PrivateKey and PublicKey in the configuration.</translation>
    </message>
    <message>
        <source>В конфиге отсутствует поле %@</source>
        <translation>The configuration lacks the field %@</translation>
    </message>
    <message>
        <source>Слишком большой профиль.</source>
        <translation>The profile is too large.</translation>
    </message>
    <message>
        <source>Некорректный ключ vpn://.</source>
        <translation>Invalid vpn:// key.</translation>
    </message>
    <message>
        <source>Неизвестный формат ключа AmneziaVPN.</source>
        <translation>Unknown AmneziaVPN key format.</translation>
    </message>
    <message>
        <source>Ключ AmneziaVPN повреждён.</source>
        <translation>The AmneziaVPN key is damaged.</translation>
    </message>
    <message>
        <source>Ожидается клиентский ключ AmneziaVPN.</source>
        <translation>An AmneziaVPN client key is expected.</translation>
    </message>
    <message>
        <source>Это ключ подписки Amnezia Premium/Free. Он требует обращения к сервису Amnezia и здесь не поддерживается — используйте ключ своего сервера.</source>
        <translation>This is an Amnezia Premium/Free subscription key. It needs the Amnezia service and is not supported here — use a key for your own server.</translation>
    </message>
    <message>
        <source>Это ключ полного доступа к серверу: в нём нет клиентского конфига. В AmneziaVPN откройте «Поделиться» → «Подключение» и создайте ключ для устройства.</source>
        <translation>This is a full-access key to the server: it holds no client configuration. In AmneziaVPN, open “Share” → “Connection” and create a key for the device.</translation>
    </message>
    <message>
        <source>В ключе нет профиля AmneziaWG или WireGuard. Другие протоколы AmneziaVPN не поддерживаются.</source>
        <translation>The key holds no AmneziaWG or WireGuard profile. Other AmneziaVPN protocols are not supported.</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл.</source>
        <translation>Could not read the file.</translation>
    </message>
    <message>
        <source>Мой сервер</source>
        <translation>My server</translation>
    </message>
    <message>
        <source>показать профили из файла или стандартного ввода, ничего не сохраняя</source>
        <translation>show the profiles a file or standard input would add, storing nothing</translation>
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
