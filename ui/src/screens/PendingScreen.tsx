// A screen that has not been built yet: its heading alone.
export function PendingScreen({ title }: { title: string }) {
  return (
    <section>
      <h1 className="text-2xl font-bold tracking-tight">{title}</h1>
    </section>
  );
}
