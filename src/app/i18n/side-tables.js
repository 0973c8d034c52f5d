// Small per-language records for a few controls and messages. Unlike the
// main string table these fall back to English (see sideRecord in i18n.js).

/** Text colour button: its tooltip and the text inserted when nothing is selected. */
export const COLOR_I18N = {
  zh: { color: '文字颜色', coloredText: '彩色文字' },
  en: { color: 'Text color', coloredText: 'colored text' },
  fr: { color: 'Couleur du texte', coloredText: 'texte coloré' },
  de: { color: 'Textfarbe', coloredText: 'farbiger Text' },
  ru: { color: 'Цвет текста', coloredText: 'цветной текст' },
  it: { color: 'Colore del testo', coloredText: 'testo colorato' },
  ja: { color: '文字の色', coloredText: '色付きテキスト' },
  ko: { color: '글자 색', coloredText: '색상 글자' },
  es: { color: 'Color del texto', coloredText: 'texto de color' },
  pt: { color: 'Cor do texto', coloredText: 'texto colorido' },
  ar: { color: 'لون النص', coloredText: 'نص ملوّن' },
  hi: { color: 'पाठ रंग', coloredText: 'रंगीन पाठ' },
  pa: { color: 'ਟੈਕਸਟ ਰੰਗ', coloredText: 'ਰੰਗੀਨ ਟੈਕਸਟ' },
  vi: { color: 'Màu chữ', coloredText: 'văn bản màu' },
  id: { color: 'Warna teks', coloredText: 'teks berwarna' },
  ur: { color: 'متن کا رنگ', coloredText: 'رنگین متن' },
  mn: { color: 'Текстний өнгө', coloredText: 'өнгөт бичвэр' },
};

/** Font zoom controls of both panes: "+", "−" and the level label. */
export const ZOOM_I18N = {
  zh: { zoomIn: '放大', zoomOut: '缩小', reset: '重置字号' },
  en: { zoomIn: 'Zoom in', zoomOut: 'Zoom out', reset: 'Reset font size' },
  fr: { zoomIn: 'Agrandir', zoomOut: 'Réduire', reset: 'Réinitialiser la taille' },
  de: { zoomIn: 'Vergrößern', zoomOut: 'Verkleinern', reset: 'Schriftgröße zurücksetzen' },
  ru: { zoomIn: 'Увеличить', zoomOut: 'Уменьшить', reset: 'Сбросить размер шрифта' },
  it: { zoomIn: 'Ingrandisci', zoomOut: 'Riduci', reset: 'Reimposta dimensione' },
  ja: { zoomIn: '拡大', zoomOut: '縮小', reset: '文字サイズをリセット' },
  ko: { zoomIn: '확대', zoomOut: '축소', reset: '글자 크기 초기화' },
  es: { zoomIn: 'Acercar', zoomOut: 'Alejar', reset: 'Restablecer tamaño' },
  pt: { zoomIn: 'Ampliar', zoomOut: 'Reduzir', reset: 'Redefinir tamanho' },
  ar: { zoomIn: 'تكبير', zoomOut: 'تصغير', reset: 'إعادة ضبط حجم الخط' },
  hi: { zoomIn: 'बड़ा करें', zoomOut: 'छोटा करें', reset: 'फ़ॉन्ट आकार रीसेट' },
  pa: { zoomIn: 'ਜ਼ੂਮ ਇਨ', zoomOut: 'ਜ਼ੂਮ ਆਉਟ', reset: 'ਫੌਂਟ ਆਕਾਰ ਰੀਸੈਟ' },
  vi: { zoomIn: 'Phóng to', zoomOut: 'Thu nhỏ', reset: 'Đặt lại cỡ chữ' },
  id: { zoomIn: 'Perbesar', zoomOut: 'Perkecil', reset: 'Reset ukuran font' },
  ur: { zoomIn: 'زوم اِن', zoomOut: 'زوم آؤٹ', reset: 'فونٹ سائز ری سیٹ' },
  mn: { zoomIn: 'Томруулах', zoomOut: 'Жижиглэх', reset: 'Фонтын хэмжээ шинэчлэх' },
};

/** Diagram and image viewer: titles, button tooltips and the hint. */
export const MERMAID_I18N = {
  zh: {
    title: 'Mermaid 图', imageTitle: '图片', zoomIn: '放大', zoomOut: '缩小', reset: '重置缩放',
    center: '居中（保持缩放）', fullscreen: '全屏', exitFullscreen: '退出全屏', close: '关闭',
    hint: '滚轮缩放 · 拖拽平移',
  },
  en: {
    title: 'Mermaid Diagram', imageTitle: 'Image', zoomIn: 'Zoom in', zoomOut: 'Zoom out', reset: 'Reset zoom',
    center: 'Center (keep zoom)', fullscreen: 'Fullscreen', exitFullscreen: 'Exit fullscreen', close: 'Close',
    hint: 'Scroll to zoom · Drag to pan',
  },
  fr: {
    title: 'Diagramme Mermaid', imageTitle: 'Image', zoomIn: 'Agrandir', zoomOut: 'Réduire',
    reset: 'Réinitialiser le zoom', center: 'Centrer (garder le zoom)', fullscreen: 'Plein écran',
    exitFullscreen: 'Quitter le plein écran', close: 'Fermer', hint: 'Molette pour zoomer · Glisser pour déplacer',
  },
  de: {
    title: 'Mermaid-Diagramm', imageTitle: 'Bild', zoomIn: 'Vergrößern', zoomOut: 'Verkleinern',
    reset: 'Zoom zurücksetzen', center: 'Zentrieren (Zoom beibehalten)', fullscreen: 'Vollbild',
    exitFullscreen: 'Vollbild beenden', close: 'Schließen', hint: 'Mausrad zum Zoomen · Ziehen zum Verschieben',
  },
  ru: {
    title: 'Диаграмма Mermaid', imageTitle: 'Изображение', zoomIn: 'Увеличить', zoomOut: 'Уменьшить',
    reset: 'Сбросить масштаб', center: 'По центру (сохранить масштаб)', fullscreen: 'Во весь экран',
    exitFullscreen: 'Выйти из полноэкранного режима', close: 'Закрыть',
    hint: 'Колесо — масштаб · Перетаскивание — сдвиг',
  },
  it: {
    title: 'Diagramma Mermaid', imageTitle: 'Immagine', zoomIn: 'Ingrandisci', zoomOut: 'Riduci',
    reset: 'Reimposta zoom', center: 'Centra (mantieni zoom)', fullscreen: 'Schermo intero',
    exitFullscreen: 'Esci da schermo intero', close: 'Chiudi', hint: 'Rotella per lo zoom · Trascina per spostare',
  },
  ja: {
    title: 'Mermaid 図', imageTitle: '画像', zoomIn: '拡大', zoomOut: '縮小', reset: 'ズームをリセット',
    center: '中央に配置（ズーム維持）', fullscreen: '全画面', exitFullscreen: '全画面を終了', close: '閉じる',
    hint: 'ホイールで拡大縮小 · ドラッグで移動',
  },
  ko: {
    title: 'Mermaid 다이어그램', imageTitle: '이미지', zoomIn: '확대', zoomOut: '축소', reset: '배율 초기화',
    center: '가운데 정렬(배율 유지)', fullscreen: '전체 화면', exitFullscreen: '전체 화면 종료', close: '닫기',
    hint: '휠로 확대/축소 · 드래그로 이동',
  },
  es: {
    title: 'Diagrama Mermaid', imageTitle: 'Imagen', zoomIn: 'Acercar', zoomOut: 'Alejar',
    reset: 'Restablecer zoom', center: 'Centrar (mantener zoom)', fullscreen: 'Pantalla completa',
    exitFullscreen: 'Salir de pantalla completa', close: 'Cerrar', hint: 'Rueda para hacer zoom · Arrastrar para mover',
  },
  pt: {
    title: 'Diagrama Mermaid', imageTitle: 'Imagem', zoomIn: 'Ampliar', zoomOut: 'Reduzir',
    reset: 'Redefinir zoom', center: 'Centralizar (manter zoom)', fullscreen: 'Tela cheia',
    exitFullscreen: 'Sair da tela cheia', close: 'Fechar', hint: 'Role para ampliar · Arraste para mover',
  },
  ar: {
    title: 'مخطط Mermaid', imageTitle: 'صورة', zoomIn: 'تكبير', zoomOut: 'تصغير', reset: 'إعادة ضبط التكبير',
    center: 'توسيط (مع إبقاء التكبير)', fullscreen: 'ملء الشاشة', exitFullscreen: 'الخروج من ملء الشاشة',
    close: 'إغلاق', hint: 'مرّر العجلة للتكبير · اسحب للتحريك',
  },
  hi: {
    title: 'Mermaid आरेख', imageTitle: 'चित्र', zoomIn: 'बड़ा करें', zoomOut: 'छोटा करें', reset: 'ज़ूम रीसेट करें',
    center: 'बीच में करें (ज़ूम बनाए रखें)', fullscreen: 'पूर्ण स्क्रीन', exitFullscreen: 'पूर्ण स्क्रीन से बाहर निकलें',
    close: 'बंद करें', hint: 'ज़ूम के लिए स्क्रॉल करें · खिसकाने के लिए खींचें',
  },
  pa: {
    title: 'Mermaid ਡਾਇਆਗ੍ਰਾਮ', imageTitle: 'ਚਿੱਤਰ', zoomIn: 'ਜ਼ੂਮ ਇਨ', zoomOut: 'ਜ਼ੂਮ ਆਉਟ', reset: 'ਜ਼ੂਮ ਰੀਸੈਟ',
    center: 'ਵਿਚਕਾਰ ਕਰੋ (ਜ਼ੂਮ ਰੱਖੋ)', fullscreen: 'ਪੂਰੀ ਸਕ੍ਰੀਨ', exitFullscreen: 'ਪੂਰੀ ਸਕ੍ਰੀਨ ਤੋਂ ਬਾਹਰ',
    close: 'ਬੰਦ ਕਰੋ', hint: 'ਜ਼ੂਮ ਲਈ ਸਕ੍ਰੌਲ ਕਰੋ · ਹਿਲਾਉਣ ਲਈ ਖਿੱਚੋ',
  },
  vi: {
    title: 'Sơ đồ Mermaid', imageTitle: 'Hình ảnh', zoomIn: 'Phóng to', zoomOut: 'Thu nhỏ',
    reset: 'Đặt lại thu phóng', center: 'Căn giữa (giữ thu phóng)', fullscreen: 'Toàn màn hình',
    exitFullscreen: 'Thoát toàn màn hình', close: 'Đóng', hint: 'Cuộn để thu phóng · Kéo để di chuyển',
  },
  id: {
    title: 'Diagram Mermaid', imageTitle: 'Gambar', zoomIn: 'Perbesar', zoomOut: 'Perkecil', reset: 'Reset zoom',
    center: 'Tengahkan (zoom tetap)', fullscreen: 'Layar penuh', exitFullscreen: 'Keluar dari layar penuh',
    close: 'Tutup', hint: 'Gulir untuk zoom · Seret untuk menggeser',
  },
  ur: {
    title: 'Mermaid خاکہ', imageTitle: 'تصویر', zoomIn: 'زوم اِن', zoomOut: 'زوم آؤٹ', reset: 'زوم ری سیٹ',
    center: 'درمیان میں (زوم برقرار)', fullscreen: 'پوری اسکرین', exitFullscreen: 'پوری اسکرین سے باہر',
    close: 'بند کریں', hint: 'زوم کے لیے اسکرول کریں · سرکانے کے لیے گھسیٹیں',
  },
  mn: {
    title: 'Mermaid диаграм', imageTitle: 'Зураг', zoomIn: 'Томруулах', zoomOut: 'Жижиглэх',
    reset: 'Томруулалтыг шинэчлэх', center: 'Голлуулах (томруулалт хэвээр)', fullscreen: 'Бүтэн дэлгэц',
    exitFullscreen: 'Бүтэн дэлгэцээс гарах', close: 'Хаах', hint: 'Гүйлгэж томруулах · Чирж зөөх',
  },
};

/** The notice after a saved document's image folder had to take another name; {n} is that name. */
export const IMG_I18N = {
  zh: { renamed: '目标已有同名文件夹，图片文件夹已改名为 {n}' },
  en: { renamed: 'A folder with the same name already exists; image folder renamed to {n}' },
  fr: { renamed: "Un dossier de même nom existait déjà ; dossier d'images renommé en {n}" },
  de: { renamed: 'Ein Ordner gleichen Namens existierte bereits; Bildordner umbenannt in {n}' },
  ru: { renamed: 'Папка с таким именем уже существовала; папка изображений переименована в {n}' },
  it: { renamed: 'Esisteva già una cartella con lo stesso nome; cartella immagini rinominata in {n}' },
  ja: { renamed: '同名フォルダが既存のため、画像フォルダを {n} に変更しました' },
  ko: { renamed: '같은 이름의 폴더가 있어 이미지 폴더 이름을 {n}(으)로 바꿨습니다' },
  es: { renamed: 'Ya existía una carpeta con el mismo nombre; carpeta de imágenes renombrada a {n}' },
  pt: { renamed: 'Já existia uma pasta com o mesmo nome; pasta de imagens renomeada para {n}' },
  ar: { renamed: 'كانت هناك مجلدات بنفس الاسم؛ تمت إعادة تسمية مجلد الصور إلى {n}' },
  hi: { renamed: 'उसी नाम का फ़ोल्डर पहले से था; छवि फ़ोल्डर का नाम बदलकर {n} कर दिया गया' },
  pa: { renamed: 'ਉਹੀ ਨਾਮ ਵਾਲਾ ਫੋਲਡਰ ਪਹਿਲਾਂ ਸੀ; ਚਿੱਤਰ ਫੋਲਡਰ ਦਾ ਨਾਮ {n} ਕਰ ਦਿੱਤਾ ਗਿਆ' },
  vi: { renamed: 'Đã có thư mục cùng tên; thư mục hình ảnh đã đổi thành {n}' },
  id: { renamed: 'Folder dengan nama yang sama sudah ada; folder gambar diubah namanya menjadi {n}' },
  ur: { renamed: 'اسی نام کا فولڈر پہلے سے تھا؛ تصویر فولڈر کا نام {n} کر دیا گیا' },
  mn: { renamed: 'Ижил нэртэй хавтас байсан тул зургийн хавтасыг {n} болгов' },
};
