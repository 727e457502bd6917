<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>Pelno</name>
    <message>
        <source>Сокет %@ принадлежит другому пользователю: он не используется.</source>
        <translation>The socket %@ belongs to another user: it is not used.</translation>
    </message>
    <message>
        <source>Добавлено. Подключение остаётся на «%@».</source>
        <translation>Added. The connection stays on “%@”.</translation>
    </message>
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
        <source>Запустите установленный %@: только установленная программа может управлять туннелем.</source>
        <translation>Start the installed %@: only an installed program can control the tunnel.</translation>
    </message>
    <message>
        <source>Перезапустите службу туннеля pelno-tunneld, чтобы завершить установку.</source>
        <translation>Restart the pelno-tunneld tunnel service to finish the installation.</translation>
    </message>
    <message>
        <source>Подключение к службе туннеля отменено.</source>
        <translation>Connecting to the tunnel service was cancelled.</translation>
    </message>
    <message>
        <source>Включите службу туннеля %@ и подключитесь снова.</source>
        <translation>Enable the %@ tunnel service and connect again.</translation>
    </message>
    <message>
        <source>Служба туннеля недоступна: %@</source>
        <translation>The tunnel service is not available: %@</translation>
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
        <source>Команды PreUp, PostUp, PreDown и PostDown в конфиге не поддерживаются.</source>
        <translation>PreUp, PostUp, PreDown and PostDown commands are not supported in the configuration.</translation>
    </message>
    <message>
        <source>В конфиге есть управляющие символы (например, нулевой байт), такой конфиг не поддерживается.</source>
        <translation>The configuration contains control characters (such as a NUL byte); such a configuration is not supported.</translation>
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
        <source>Это не обычный файл.</source>
        <translation>This is not a regular file.</translation>
    </message>
    <message>
        <source>URL подписки, ключ или файл конфигурации</source>
        <translation>Subscription URL, key or configuration file</translation>
    </message>
    <message>
        <source>example.com или 10.0.0.0/8</source>
        <translation>example.com or 10.0.0.0/8</translation>
    </message>
    <message>
        <source>Весь трафик через VPN</source>
        <translation>All traffic through the VPN</translation>
    </message>
    <message>
        <source>Все файлы</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>Вставить из буфера</source>
        <translation>Paste from clipboard</translation>
    </message>
    <message>
        <source>Вставить ссылку или ключ</source>
        <translation>Paste a link or key</translation>
    </message>
    <message>
        <source>Диагностика</source>
        <translation>Diagnostics</translation>
    </message>
    <message>
        <source>Добавьте сервер, чтобы подключиться.</source>
        <translation>Add a server to connect.</translation>
    </message>
    <message>
        <source>Запросить журнал туннеля</source>
        <translation>Request the tunnel log</translation>
    </message>
    <message>
        <source>Конфигурации, ключи и QR-коды</source>
        <translation>Configurations, keys and QR codes</translation>
    </message>
    <message>
        <source>Назад</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Обновить журнал</source>
        <translation>Refresh the log</translation>
    </message>
    <message>
        <source>Открыть файл .conf</source>
        <translation>Open a .conf file</translation>
    </message>
    <message>
        <source>Открыть файл…</source>
        <translation>Open file…</translation>
    </message>
    <message>
        <source>Подключение</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>Подписки</source>
        <translation>Subscriptions</translation>
    </message>
    <message>
        <source>Подписок нет</source>
        <translation>No subscriptions</translation>
    </message>
    <message>
        <source>Политика конфиденциальности</source>
        <translation>Privacy policy</translation>
    </message>
    <message>
        <source>Режим</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Скрыть журнал</source>
        <translation>Hide the log</translation>
    </message>
    <message>
        <source>Список адресов</source>
        <translation>Address list</translation>
    </message>
    <message>
        <source>Через VPN всё, кроме списка</source>
        <translation>Everything but the list through the VPN</translation>
    </message>
    <message>
        <source>Через VPN только адреса из списка</source>
        <translation>Only the listed addresses through the VPN</translation>
    </message>
    <message>
        <source>Язык</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Удалить подписку «%@»?</source>
        <translation>Remove the subscription “%@”?</translation>
    </message>
    <message>
        <source>Автоподключение возвращает VPN после смены сети, обрыва и перезагрузки, пока вы не отключите его в приложении. Блокировка не выпускает трафик мимо VPN, даже когда туннель недоступен.</source>
        <translation>Auto-connect brings the VPN back after a network change, a dropout or a restart until you turn it off in the app. Blocking keeps traffic from bypassing the VPN, even when the tunnel is unavailable.</translation>
    </message>
    <message>
        <source>%@ · версия %@</source>
        <translation>%@ · version %@</translation>
    </message>
    <message>
        <source>Клиент AmneziaWG</source>
        <translation>AmneziaWG client</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл: %@</source>
        <translation>Could not read the file: %@</translation>
    </message>
    <message>
        <source>Ожидается изображение размером до 16 МБ.</source>
        <translation>Expected an image of up to 16 MB.</translation>
    </message>
    <message>
        <source>Не удалось прочитать изображение.</source>
        <translation>Could not read the image.</translation>
    </message>
    <message>
        <source>На изображении не найден QR-код.</source>
        <translation>No QR code was found in the image.</translation>
    </message>
    <message>
        <source>Это папка, а не файл.</source>
        <translation>This is a folder, not a file.</translation>
    </message>
    <message>
        <source>Не удалось открыть файл: %@</source>
        <translation>Could not open the file: %@</translation>
    </message>
    <message>
        <source>Ожидается текстовый файл размером до 1 МБ.</source>
        <translation>Expected a text file of up to 1 MB.</translation>
    </message>
    <message>
        <source>Добавлено: %lld.</source>
        <translation>Added: %lld.</translation>
    </message>
    <message>
        <source>Добавлено: %lld, отклонено: %lld.</source>
        <translation>Added: %lld, refused: %lld.</translation>
    </message>
    <message>
        <source>Идёт другая операция, попробуйте ещё раз.</source>
        <translation>Another operation is running, try again.</translation>
    </message>
    <message>
        <source>В списке может быть не больше %lld записей.</source>
        <translation>The list can hold at most %lld entries.</translation>
    </message>
    <message>
        <source>Не принято записей: %lld. Нужен домен, IPv4-адрес или сеть вида 10.0.0.0/8.</source>
        <translation>Entries not accepted: %lld. Enter a domain, an IPv4 address or a network like 10.0.0.0/8.</translation>
    </message>
    <message>
        <source>показать профили из файла или стандартного ввода, ничего не сохраняя</source>
        <translation>show the profiles a file or standard input would add, storing nothing</translation>
    </message>
    <message>
        <source>Не удалось открыть связку ключей.</source>
        <translation>Could not open the keychain.</translation>
    </message>
    <message>
        <source>Не удалось сохранить профиль в связку ключей.</source>
        <translation>Could not save the profile to the keychain.</translation>
    </message>
    <message>
        <source>Хранилище профилей недоступно.</source>
        <translation>The profile store is unavailable.</translation>
    </message>
    <message>
        <source>Не удалось удалить сохранённые данные.</source>
        <translation>Could not delete the saved data.</translation>
    </message>
    <message>
        <source>Свои серверы</source>
        <translation>My servers</translation>
    </message>
    <message>
        <source>Подписка</source>
        <translation>Subscription</translation>
    </message>
    <message>
        <source>Действует до %@</source>
        <translation>Valid until %@</translation>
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
    <message>
        <source>Не удалось настроить туннель: %@</source>
        <translation>Could not set up the tunnel: %@</translation>
    </message>
    <message>
        <source>Не удалось найти адрес сервера %@.</source>
        <translation>Could not find the address of the server %@.</translation>
    </message>
    <message>
        <source>Для этой конфигурации нужен amneziawg-go, а он не установлен.</source>
        <translation>This configuration needs amneziawg-go, which is not installed.</translation>
    </message>
    <message>
        <source>Движок туннеля не запустился.</source>
        <translation>The tunnel engine did not start.</translation>
    </message>
    <message>
        <source>Для блокировки интернета без VPN нужна программа nft из пакета nftables, а она не установлена.</source>
        <translation>Blocking the internet without VPN needs the program nft from the nftables package, and it is not installed.</translation>
    </message>
    <message>
        <source>Конфигурация содержит команды PreUp, PostUp, PreDown или PostDown, служба туннеля их не выполняет.</source>
        <translation>The configuration contains PreUp, PostUp, PreDown or PostDown commands; the tunnel service does not run them.</translation>
    </message>
    <message>
        <source>В конфигурации нет закрытого ключа.</source>
        <translation>The configuration has no private key.</translation>
    </message>
    <message>
        <source>В конфигурации нет адреса интерфейса.</source>
        <translation>The configuration has no interface address.</translation>
    </message>
    <message>
        <source>В конфигурации нет сервера (раздела Peer с ключом).</source>
        <translation>The configuration has no server (a Peer section with a key).</translation>
    </message>
    <message>
        <source>Ошибка в строке %lld конфигурации.</source>
        <translation>Error in line %lld of the configuration.</translation>
    </message>
    <message>
        <source>В строке %lld конфигурации есть управляющий символ (например, нулевой байт), служба туннеля такую конфигурацию не принимает.</source>
        <translation>Line %lld of the configuration holds a control character (such as a NUL byte); the tunnel service does not take such a configuration.</translation>
    </message>
    <message>
        <source>Службе туннеля не передан профиль подключения.</source>
        <translation>The tunnel service was not given a connection profile.</translation>
    </message>
    <message>
        <source>Неверная сеть номер %lld в списке исключений.</source>
        <translation>Invalid network number %lld in the exclusion list.</translation>
    </message>
    <message>
        <source>Запрос к службе туннеля слишком длинный.</source>
        <translation>The request to the tunnel service is too long.</translation>
    </message>
    <message>
        <source>Служба туннеля не поняла запрос.</source>
        <translation>The tunnel service did not understand the request.</translation>
    </message>
    <message>
        <source>Служба туннеля не принимает новое соединение: открыто слишком много.</source>
        <translation>The tunnel service does not take a new connection: too many are open.</translation>
    </message>
    <message>
        <source>Конфигурация не сохранена: служба туннеля хранит для одного пользователя не больше %lld конфигураций общим объёмом до %lld КиБ.</source>
        <translation>The configuration was not saved: the tunnel service keeps at most %lld configurations of at most %lld KiB in all for one user.</translation>
    </message>
    <message>
        <source>Служба туннеля не смогла сохранить конфигурацию.</source>
        <translation>The tunnel service could not save the configuration.</translation>
    </message>
    <message>
        <source>Конфигурация VPN не найдена.</source>
        <translation>VPN configuration not found.</translation>
    </message>
    <message>
        <source>Служба туннеля не знает такой операции.</source>
        <translation>The tunnel service does not know this operation.</translation>
    </message>
    <message>
        <source>Сеть удерживает блокировка интернета без VPN другого пользователя этого компьютера: туннель не запущен. Снять её может этот пользователь или администратор (root), отключив VPN.</source>
        <translation>The network is held by another account&apos;s kill switch on this computer: the tunnel was not started. That account or the administrator (root) can lift it by disconnecting the VPN.</translation>
    </message>
    <message>
        <source>Слишком много сетей для одного туннеля: служба туннеля принимает не больше %lld (адреса туннеля, исключения и адреса доменов вместе).</source>
        <translation>Too many networks for one tunnel: the tunnel service takes at most %lld (the tunnel&apos;s addresses, exclusions and domain addresses together).</translation>
    </message>
    <message>
        <source>Туннель уже запущен другим пользователем этого компьютера.</source>
        <translation>Another user of this computer already has a tunnel running.</translation>
    </message>
    <message>
        <source>Туннель остановлен до подключения.</source>
        <translation>The tunnel was stopped before it connected.</translation>
    </message>
    <message>
        <source>Движок туннеля неожиданно завершился.</source>
        <translation>The tunnel engine stopped unexpectedly.</translation>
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
    </message>
    <message>
        <source>Ключ устройства недоступен.</source>
        <translation>The device key is unavailable.</translation>
    </message>
    <message>
        <source>Эта подписка уже добавлена.</source>
        <translation>This subscription has already been added.</translation>
    </message>
    <message>
        <source>Это устройство отключено от подписки «%@». Чтобы вернуть доступ, добавьте ссылку заново.</source>
        <translation>This device was disconnected from the subscription “%@”. To regain access, add the link again.</translation>
    </message>
    <message>
        <source>Не удалось обновить подписку «%@»: %@</source>
        <translation>Could not refresh the subscription “%@”: %@</translation>
    </message>
    <message>
        <source>Не удалось обновить подписку «%@» (HTTP %lld).</source>
        <translation>Could not refresh the subscription “%@” (HTTP %lld).</translation>
    </message>
    <message>
        <source>Сервис прислал некорректный профиль подписки «%@».</source>
        <translation>The service sent an invalid profile for the subscription “%@”.</translation>
    </message>
    <message>
        <source>Сервис прислал некорректный ответ.</source>
        <translation>The service sent an invalid reply.</translation>
    </message>
    <message>
        <source>Сервис прислал некорректный конфиг сервера.</source>
        <translation>The service sent an invalid server configuration.</translation>
    </message>
    <message>
        <source>Сервер «%@» больше недоступен в подписке. Обновите список серверов.</source>
        <translation>The server “%@” is no longer in the subscription. Refresh the server list.</translation>
    </message>
    <message>
        <source>На сервере «%@» нет свободных мест. Выберите другой.</source>
        <translation>The server “%@” is full. Choose another one.</translation>
    </message>
    <message>
        <source>Этот профиль уже добавлен.</source>
        <translation>This profile has already been added.</translation>
    </message>
    <message>
        <source>Сервер больше недоступен. Выберите другой.</source>
        <translation>This server is no longer available. Choose another one.</translation>
    </message>
    <message>
        <source>Подписка «%@»: %@.</source>
        <translation>Subscription “%@”: %@.</translation>
    </message>
    <message>
        <source>недоступна</source>
        <translation>unavailable</translation>
    </message>
    <message>
        <source>Адрес сервиса подписки не найден.</source>
        <translation>The subscription service's address was not found.</translation>
    </message>
    <message>
        <source>Нет связи с сервисом подписки.</source>
        <translation>No connection to the subscription service.</translation>
    </message>
    <message>
        <source>Сервис подписки не ответил вовремя.</source>
        <translation>The subscription service did not answer in time.</translation>
    </message>
    <message>
        <source>Сертификат сервиса подписки не прошёл проверку.</source>
        <translation>The subscription service's certificate did not pass verification.</translation>
    </message>
    <message>
        <source>Нет связи с сервисом подписки. Первое подключение к серверу возможно только при доступном сервисе.</source>
        <translation>The subscription service cannot be reached. The first connection to a server needs the service to be available.</translation>
    </message>
    <message>
        <source>Не удалось определить адреса: %@</source>
        <translation>Could not find the addresses of: %@</translation>
    </message>
    <message>
        <source>Служба туннеля pelno-tunneld недоступна.</source>
        <translation>The pelno-tunneld tunnel service is not available.</translation>
    </message>
    <message>
        <source>Служба туннеля pelno-tunneld не установлена или не запущена. Запустите её командой «sudo systemctl enable --now pelno-tunneld».</source>
        <translation>The pelno-tunneld tunnel service is not installed or not running. Start it with “sudo systemctl enable --now pelno-tunneld”.</translation>
    </message>
    <message>
        <source>Нет доступа к службе туннеля pelno-tunneld: попросите администратора добавить вас в группу %@.</source>
        <translation>No access to the pelno-tunneld tunnel service: ask an administrator to add you to the group %@.</translation>
    </message>
    <message>
        <source>Служба туннеля pelno-tunneld не ответила.</source>
        <translation>The pelno-tunneld tunnel service did not reply.</translation>
    </message>
    <message>
        <source>служба туннеля pelno-tunneld не установлена или не запущена (нет сокета %@); запустите её командой «sudo systemctl enable --now pelno-tunneld»</source>
        <translation>the pelno-tunneld tunnel service is not installed or not running (no socket %@); start it with “sudo systemctl enable --now pelno-tunneld”</translation>
    </message>
    <message>
        <source>служба туннеля pelno-tunneld не принимает запросы этого пользователя</source>
        <translation>the pelno-tunneld tunnel service does not accept requests from this user</translation>
    </message>
    <message>
        <source>служба туннеля pelno-tunneld не принимает эту учётную запись: попросите администратора добавить вас в группу %@</source>
        <translation>the pelno-tunneld tunnel service does not serve this account: ask an administrator to add you to the group %@</translation>
    </message>
    <message>
        <source>служба туннеля pelno-tunneld не запущена (%@)</source>
        <translation>the pelno-tunneld tunnel service is not running (%@)</translation>
    </message>
    <message>
        <source>служба туннеля pelno-tunneld не ответила</source>
        <translation>the pelno-tunneld tunnel service did not reply</translation>
    </message>
    <message>
        <source>DNS-серверы</source>
        <translation>DNS servers</translation>
    </message>
    <message>
        <source>Автоподключение</source>
        <translation>Auto-connect</translation>
    </message>
    <message>
        <source>Блокировать интернет без VPN</source>
        <translation>Block internet without VPN</translation>
    </message>
    <message>
        <source>Блокировка недоступна вместе с раздельным туннелированием.</source>
        <translation>Blocking is not available together with split tunnelling.</translation>
    </message>
    <message>
        <source>В списке нет записи %@.</source>
        <translation>The list has no entry %@.</translation>
    </message>
    <message>
        <source>Введите IP-адреса через запятую</source>
        <translation>Enter IP addresses separated by commas</translation>
    </message>
    <message>
        <source>Выбран сервер: %@</source>
        <translation>Selected server: %@</translation>
    </message>
    <message>
        <source>Выключено</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>Журнал туннеля пуст.</source>
        <translation>The tunnel log is empty.</translation>
    </message>
    <message>
        <source>Имя не может быть пустым.</source>
        <translation>The name cannot be empty.</translation>
    </message>
    <message>
        <source>Использование: pelnoctl [--lang ru|en] %@</source>
        <translation>Usage: pelnoctl [--lang ru|en] %@</translation>
    </message>
    <message>
        <source>Кроме списка</source>
        <translation>All but the list</translation>
    </message>
    <message>
        <source>Недопустимое значение: %@</source>
        <translation>Invalid value: %@</translation>
    </message>
    <message>
        <source>Неизвестный параметр: %@</source>
        <translation>Unknown option: %@</translation>
    </message>
    <message>
        <source>Нет сервера или подписки с id %@.</source>
        <translation>No server or subscription with id %@.</translation>
    </message>
    <message>
        <source>Нет сервера с id %@.</source>
        <translation>No server with id %@.</translation>
    </message>
    <message>
        <source>Нужен домен, IPv4-адрес или сеть вида 10.0.0.0/8.</source>
        <translation>Enter a domain, an IPv4 address or a network like 10.0.0.0/8.</translation>
    </message>
    <message>
        <source>Переименовать можно только свой сервер.</source>
        <translation>Only your own servers can be renamed.</translation>
    </message>
    <message>
        <source>Подписки обновлены: %lld.</source>
        <translation>Subscriptions refreshed: %lld.</translation>
    </message>
    <message>
        <source>Последнее рукопожатие: %lld с назад.</source>
        <translation>Last handshake: %lld s ago.</translation>
    </message>
    <message>
        <source>Проблема: %@</source>
        <translation>Problem: %@</translation>
    </message>
    <message>
        <source>Раздельное туннелирование</source>
        <translation>Split tunnelling</translation>
    </message>
    <message>
        <source>Свои DNS-серверы</source>
        <translation>Own DNS servers</translation>
    </message>
    <message>
        <source>Сервер не выбран.</source>
        <translation>No server is selected.</translation>
    </message>
    <message>
        <source>Сервер: %@</source>
        <translation>Server: %@</translation>
    </message>
    <message>
        <source>Серверов нет.</source>
        <translation>No servers.</translation>
    </message>
    <message>
        <source>Сообщение: %@</source>
        <translation>Message: %@</translation>
    </message>
    <message>
        <source>Состояние: %@</source>
        <translation>Status: %@</translation>
    </message>
    <message>
        <source>Сохранённые данные не повреждены: стирать нечего.</source>
        <translation>The stored data is not damaged: there is nothing to erase.</translation>
    </message>
    <message>
        <source>Сохранённые данные повреждены. Команда «pelnoctl erase --yes» удалит их.</source>
        <translation>The stored data is damaged. “pelnoctl erase --yes” deletes it.</translation>
    </message>
    <message>
        <source>Сохранённые данные удалены.</source>
        <translation>The stored data was deleted.</translation>
    </message>
    <message>
        <source>Только список</source>
        <translation>Only the list</translation>
    </message>
    <message>
        <source>Туннель не подключился вовремя.</source>
        <translation>The tunnel did not connect in time.</translation>
    </message>
    <message>
        <source>выбрать сервер (подключённый VPN переходит на него)</source>
        <translation>select a server (a connected VPN moves to it)</translation>
    </message>
    <message>
        <source>добавить ссылку подписки, ключ vpn:// или конфиг (текстом, файлами или со стандартного ввода)</source>
        <translation>add a subscription link, a vpn:// key or a configuration (as text, files or from standard input)</translation>
    </message>
    <message>
        <source>доступен</source>
        <translation>available</translation>
    </message>
    <message>
        <source>недоступен</source>
        <translation>unavailable</translation>
    </message>
    <message>
        <source>обновить подписки</source>
        <translation>refresh the subscriptions</translation>
    </message>
    <message>
        <source>отключить VPN</source>
        <translation>disconnect the VPN</translation>
    </message>
    <message>
        <source>переименовать свой сервер</source>
        <translation>rename one of your own servers</translation>
    </message>
    <message>
        <source>подключиться к выбранному или указанному серверу и дождаться ответа сервера</source>
        <translation>connect to the selected or given server and wait for it to answer</translation>
    </message>
    <message>
        <source>показать журнал туннеля</source>
        <translation>show the tunnel log</translation>
    </message>
    <message>
        <source>показать или изменить параметры: auto-connect, kill-switch, custom-dns (on|off), dns АДРЕСА, split (off|only|except)</source>
        <translation>show or change the options: auto-connect, kill-switch, custom-dns (on|off), dns ADDRESSES, split (off|only|except)</translation>
    </message>
    <message>
        <source>показать или изменить список раздельного туннелирования</source>
        <translation>show or change the split-tunnel list</translation>
    </message>
    <message>
        <source>показать серверы</source>
        <translation>list the servers</translation>
    </message>
    <message>
        <source>показать состояние VPN, выбранный сервер и сообщения</source>
        <translation>show the VPN status, the selected server and messages</translation>
    </message>
    <message>
        <source>удалить повреждённые сохранённые данные</source>
        <translation>delete damaged stored data</translation>
    </message>
    <message>
        <source>удалить свой сервер или подписку</source>
        <translation>remove one of your own servers or a subscription</translation>
    </message>
    <message>
        <source>Активна</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>Недоступна</source>
        <translation>Unavailable</translation>
    </message>
    <message>
        <source>Истекла</source>
        <translation>Expired</translation>
    </message>
    <message>
        <source>Действует до</source>
        <translation>Valid until</translation>
    </message>
    <message>
        <source>меньше дня</source>
        <translation>less than a day</translation>
    </message>
    <message>
        <source>%lld из %lld</source>
        <translation>%lld of %lld</translation>
    </message>
    <message>
        <source>%@ из %@</source>
        <translation>%@ of %@</translation>
    </message>
    <message>
        <source>Продлите подписку у её поставщика — серверы вернутся после обновления.</source>
        <translation>Renew the subscription with its provider: the servers come back after the next refresh.</translation>
    </message>
    <message>
        <source>Срок истёк %@</source>
        <translation>Expired on %@</translation>
    </message>
    <message>
        <source>Ещё не загружена</source>
        <translation>Not loaded yet</translation>
    </message>
    <message>
        <source>осталось %@</source>
        <translation>%@ left</translation>
    </message>
    <message>
        <source>истекает сегодня</source>
        <translation>expires today</translation>
    </message>
    <message>
        <source>Рукопожатия ещё не было</source>
        <translation>No handshake yet</translation>
    </message>
    <message>
        <source>Рукопожатие %lld с назад</source>
        <translation>Handshake %lld s ago</translation>
    </message>
    <message>
        <source>Рукопожатие %lld мин назад</source>
        <translation>Handshake %lld min ago</translation>
    </message>
    <message>
        <source>Рукопожатие %lld ч назад</source>
        <translation>Handshake %lld h ago</translation>
    </message>
    <message>
        <source>Получено %@ · отправлено %@</source>
        <translation>Received %@ · sent %@</translation>
    </message>
    <message>
        <source>Добавить сервер</source>
        <translation>Add a server</translation>
    </message>
    <message>
        <source>Ссылка подписки, ключ или файл</source>
        <translation>Subscription link, key or file</translation>
    </message>
    <message>
        <source>Нет графического сеанса: %@ показывает окна только на рабочем столе.</source>
        <translation>No graphical session: %@ shows its windows only on a desktop.</translation>
    </message>
    <message>
        <source>Без него пользуйтесь pelnoctl: pelnoctl add ФАЙЛ, pelnoctl list, pelnoctl connect, pelnoctl status, pelnoctl disconnect (pelnoctl --help).</source>
        <translation>Without one, use pelnoctl: pelnoctl add FILE, pelnoctl list, pelnoctl connect, pelnoctl status, pelnoctl disconnect (pelnoctl --help).</translation>
    </message>
    <message>
        <source>%@ · Подробнее</source>
        <translation>%@ · Details</translation>
    </message>
    <message>
        <source>В подписке пока нет серверов</source>
        <translation>No servers in this subscription yet</translation>
    </message>
    <message>
        <source>Готово</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Для подключения нужна служба туннеля %@. Включите её: sudo systemctl enable --now pelno-tunneld</source>
        <translation>Connecting needs the %@ tunnel service. Enable it: sudo systemctl enable --now pelno-tunneld</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Добавьте сервер, чтобы подключиться</source>
        <translation>Add a server to connect</translation>
    </message>
    <message>
        <source>Добавьте ссылку подписки, ключ vpn:// или файл .conf.</source>
        <translation>Add a subscription link, a vpn:// key or a .conf file.</translation>
    </message>
    <message>
        <source>Служба туннеля pelno-tunneld не установлена или не запущена, а без неё %@ не может подключиться.</source>
        <translation>The tunnel service pelno-tunneld is not installed or not running, and %@ cannot connect without it.</translation>
    </message>
    <message>
        <source>Источник</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Как включить службу</source>
        <translation>How to enable the service</translation>
    </message>
    <message>
        <source>Название сервера</source>
        <translation>Server name</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Обновить подписки</source>
        <translation>Refresh subscriptions</translation>
    </message>
    <message>
        <source>Обновить сейчас</source>
        <translation>Refresh now</translation>
    </message>
    <message>
        <source>Обновлено</source>
        <translation>Refreshed</translation>
    </message>
    <message>
        <source>Осталось</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Подключить</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Отключить</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Переименовать</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Подписки, свои серверы и ключи устройства будут удалены с этого устройства. Подписки нужно будет добавить заново по ссылке.</source>
        <translation>Subscriptions, your own servers and the device keys will be deleted from this device. Subscriptions will have to be added again from their links.</translation>
    </message>
    <message>
        <source>Серверов пока нет</source>
        <translation>No servers yet</translation>
    </message>
    <message>
        <source>Серверы</source>
        <translation>Servers</translation>
    </message>
    <message>
        <source>Состояние</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Сохранённые данные повреждены и не читаются. Приложение их не изменило.</source>
        <translation>The saved data is damaged and cannot be read. The app has not changed it.</translation>
    </message>
    <message>
        <source>Список пуст</source>
        <translation>The list is empty</translation>
    </message>
    <message>
        <source>Трафик</source>
        <translation>Traffic</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Удалить данные и начать заново</source>
        <translation>Delete the data and start over</translation>
    </message>
    <message>
        <source>Удалить подписку</source>
        <translation>Remove subscription</translation>
    </message>
    <message>
        <source>Удалить подписку?</source>
        <translation>Remove the subscription?</translation>
    </message>
    <message>
        <source>Удалить сохранённые данные?</source>
        <translation>Delete the saved data?</translation>
    </message>
    <message>
        <source>Установка %@</source>
        <translation>Installing %@</translation>
    </message>
    <message>
        <source>Устройства</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>Открыть %@</source>
        <translation>Open %@</translation>
    </message>
    <message>
        <source>Настройки…</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <source>Завершить %@</source>
        <translation>Quit %@</translation>
    </message>
    <message>
        <source>%@ не открывает такие ссылки: %@</source>
        <translation>%@ does not open links like this: %@</translation>
    </message>
    <message>
        <source>Файл или ссылка другого пользователя не приняты.</source>
        <translation>A file or link from another user was refused.</translation>
    </message>
    <message>
        <source>Не удалось прочитать переданный файл или ссылку.</source>
        <translation>The file or link handed over could not be read.</translation>
    </message>
    <message>
        <source>Запущенный %@ не принял файл или ссылку.</source>
        <translation>The running %@ did not take the file or link.</translation>
    </message>
    <message>
        <source>Подписка «%@» больше не действует: %@</source>
        <translation>The subscription “%@” can no longer be used: %@</translation>
    </message>
    <message>
        <source>Подписка «%@» заканчивается: остался последний день.</source>
        <translation>The subscription “%@” is ending: this is its last day.</translation>
    </message>
    <message>
        <source>Движок</source>
        <translation>Engine</translation>
    </message>
    <message>
        <source>Движок: %@</source>
        <translation>Engine: %@</translation>
    </message>
    <message>
        <source>AmneziaWG через слой Pelno, %@</source>
        <translation>AmneziaWG through Pelno’s layer, %@</translation>
    </message>
    <message>
        <source>WireGuard в ядре Linux</source>
        <translation>WireGuard in the Linux kernel</translation>
    </message>
    <message>
        <source>AmneziaWG в ядре Linux</source>
        <translation>AmneziaWG in the Linux kernel</translation>
    </message>
    <message>
        <source>Параметр AmneziaWG %@ — не число.</source>
        <translation>AmneziaWG parameter %@ is not a number.</translation>
    </message>
    <message>
        <source>Параметр AmneziaWG %@ вне допустимых пределов.</source>
        <translation>AmneziaWG parameter %@ is out of range.</translation>
    </message>
    <message>
        <source>Параметр AmneziaWG %@ больше Jmax.</source>
        <translation>AmneziaWG parameter %@ is greater than Jmax.</translation>
    </message>
    <message>
        <source>Параметр AmneziaWG %@ совпадает с типом другого сообщения.</source>
        <translation>AmneziaWG parameter %@ equals the type of another message.</translation>
    </message>
    <message>
        <source>Диапазон параметра AmneziaWG %@ пересекается с другим диапазоном H.</source>
        <translation>The range of AmneziaWG parameter %@ overlaps another H range.</translation>
    </message>
    <message>
        <source>Из-за параметра AmneziaWG %@ пакеты двух видов получаются одного размера.</source>
        <translation>AmneziaWG parameter %@ makes two kinds of packets the same size.</translation>
    </message>
    <message>
        <source>Параметр AmneziaWG %@: теги пакета не разбираются.</source>
        <translation>AmneziaWG parameter %@: the packet's tags cannot be read.</translation>
    </message>
    <message>
        <source>Параметр AmneziaWG %@ задаёт слишком большой пакет.</source>
        <translation>AmneziaWG parameter %@ makes a packet too large.</translation>
    </message>
</context>
</TS>
